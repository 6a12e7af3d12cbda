#include "cli/command_line.h"

#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/conversion.h"
#include "core/files/async_output.h"
#include "core/files/gcode_file.h"
#include "core/files/replacing_file.h"
#include "core/gcode/translator.h"
#include "core/program/output_path.h"
#include "core/program/program_parts.h"
#include "core/program/xml_writer.h"
#include "core/robot/robot_setup.h"
#include "core/text/decimal.h"

#ifndef GCODE2XML_VERSION
#define GCODE2XML_VERSION "unknown"
#endif

namespace gcode2xml {

namespace {

constexpr std::string_view kUsage =
    "Usage: gcode2xml [--velocity TEXT] [--acceleration TEXT]\n"
    "                 [--machine [--arc-tolerance MM] [--row-limit N]]\n"
    "                 [--robot SETUP] [--set KEY=VALUE]... [-o OUTPUT] [-q] [--strict]\n"
    "                 [--no-sync] FILE...\n"
    "Converts the linear moves (G0/G1) of G-code files into Talvo XML programs, each\n"
    "written beside its source with the extension .XML.\n"
    "\n"
    "  --velocity TEXT      velocity until the first F word (default 100)\n"
    "  --acceleration TEXT  acceleration of every move (default 40)\n"
    "  --machine            read the G-code as a machine follows it: modal moves, arcs,\n"
    "                       inches, relative moves and offsets, F in mm/s\n"
    "  --arc-tolerance MM   how far the rows of an arc may leave it (default 0.01)\n"
    "  --row-limit N        stop, and write nothing, when arcs would make more than N\n"
    "                       rows (default 50000000; 0 for no limit)\n"
    "  --robot SETUP        the robot setup file (TOML): placement, tool orientation,\n"
    "                       blending, speeds, workspace, line numbers, parts\n"
    "  --set KEY=VALUE      a setup key over the file's, such as placement.rotate_z=90\n"
    "                       or 'placement.offset=[400,0,50]' (VALUE as in TOML)\n"
    "  -o OUTPUT            write to OUTPUT instead (one FILE only; - for standard output)\n"
    "  -q                   do not report each file written\n"
    "  --strict             write no file whose conversion has warnings\n"
    "  --no-sync            do not wait for the disk (scratch outputs: a crash soon\n"
    "                       after may leave a program empty or cut short)\n"
    "  -h, --help           show this text\n"
    "  -V, --version        show the version\n"
    "\n"
    "FILE - reads standard input; it needs -o. Warnings name the first line where\n"
    "each happens. Exit status: 0 when every file was written, 1 when any failed,\n"
    "2 for a usage error.\n";

constexpr std::string_view kStrictRefusal =
    "No XML file written: the conversion has warnings (--strict)";
constexpr std::string_view kRowLimitRefusal =
    "No XML file written: the machine reading stopped at the row limit (--row-limit N raises "
    "it, 0 for none)";
constexpr std::string_view kRowLimitCut =
    "the program on standard output is cut short, without its closing tag: the machine reading "
    "stopped at the row limit (--row-limit N raises it, 0 for none)";

void Print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

void PrintLine(std::string_view text) {
    Print(stderr, text);
    Print(stderr, "\n");
}

std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

struct Options {
    std::string velocity = "100";
    std::string acceleration = "40";
    std::optional<std::string> output;
    bool quiet = false;
    bool strict = false;
    bool sync = true;
    ReadingOptions reading;
    bool arcToleranceGiven = false;
    bool rowLimitGiven = false;
    std::string robot;
    std::vector<std::string> settings;
    RobotSetup setup;
    std::vector<std::string> files;
};

int UsageError(std::string_view problem) {
    Print(stderr, "gcode2xml: ");
    PrintLine(problem);
    Print(stderr, kUsage);
    return 2;
}

// Lines of the notes for standard error; `warnings` counts those that --strict refuses
// (warnings and errors).
std::vector<std::string> Described(const std::string& name, const TranslationNotes& notes,
                                   std::size_t& warnings) {
    std::vector<std::string> lines;
    warnings = 0;
    for (const NoteLine& note : DescribeNotes(notes)) {
        std::string line = name;
        if (note.line != 0) line.append(":").append(std::to_string(note.line));
        line.append(note.kind == NoteKind::kNote    ? ": note: "
                    : note.kind == NoteKind::kError ? ": error: "
                                                    : ": warning: ")
            .append(note.text);
        if (note.action == NoteAction::kReadAsMachine) line.append(" (--machine)");
        lines.push_back(std::move(line));
        if (note.kind != NoteKind::kNote) ++warnings;
    }
    return lines;
}

// What a commit found of an earlier one cut off, and did: "NAME: note: ..." when it mended it.
void PrintRecoveries(const std::string& name, const std::vector<Recovery>& recoveries) {
    for (const Recovery& recovery : recoveries)
        PrintLine(name + (recovery.mended ? ": note: " : ": warning: ") + recovery.text);
}

void PrintMoveError(const std::string& name, const MoveError& error) {
    PrintLine(name + ":" + std::to_string(error.line) + ": error: " + error.text +
              "; no XML file written");
}

// Translates `bytes` through the setup into `sink`; false after a move the setup cannot take.
bool Translate(const std::string& name, std::string_view bytes, const Options& options,
               MoveSink& sink, TranslationNotes& notes) {
    RobotMoves moves(options.setup, options.reading.machine, sink, &notes);
    TranslateGCode(bytes, options.velocity, options.acceleration, moves, &notes,
                   ReadingFor(options.setup, options.reading));
    if (moves.Error()) PrintMoveError(name, *moves.Error());
    return !moves.Error();
}

// A FILE as messages name it.
std::string NameOf(const std::string& file) {
    return file == "-" ? "<stdin>" : file.empty() ? "\"\"" : file;
}

// Converts one file to the output chosen for it; false when it was not written.
// `plan` holds the command's outputs; the parts of a program split into parts join it once
// their names are known, before any of them is put in place.
bool Convert(const std::string& file, const OutputChoice& choice, const Options& options,
             OutputPlan& plan, std::size_t index) {
    const bool fromStdin = file == "-";
    const std::string name = NameOf(file);
    const std::string& output = choice.path;
    const bool toStdout = output == "-";

    if (!fromStdin && !toStdout && choice.refusal) {
        PrintLine(name + ": " + *choice.refusal);
        return false;
    }
    ReadResult input = fromStdin ? ReadGCodeDescriptor(0) : ReadGCodeFile(file);
    if (input.error) {
        PrintLine(DescribeInputFailure(name, *input.error));
        return false;
    }
    const bool inParts = options.setup.maxMoves.has_value();
    // Files of an earlier run that the parts would leave beside them.
    const auto staleLine = [&](std::size_t parts) -> std::optional<std::string> {
        const auto stale = StaleParts(output, parts);
        if (stale.empty()) return std::nullopt;
        std::string line = name + ": warning: files of an earlier program remain beside it: ";
        for (std::size_t i = 0; i < stale.size(); ++i)
            line.append(i == 0 ? "" : ", ").append(stale[i]);
        return line;
    };
    if (options.strict) {
        // Told before anything is opened, so that no output is touched. Where the parts would
        // end takes only whether each move is a rapid one.
        struct Rapids final : MoveSink {
            std::vector<bool> rapid;
            void AddMove(const Move& move, std::size_t) override { rapid.push_back(move.rapid); }
        } rapids;
        TranslationNotes check;
        AddFileNotes(input, check);
        if (!Translate(name, input.bytes, options, rapids, check)) return false;
        std::size_t warnings = 0;
        auto lines = Described(name, check, warnings);
        if (inParts) {
            const std::size_t parts =
                SplitRows(rapids.rapid.size(), *options.setup.maxMoves, [&](std::size_t row) {
                    return static_cast<bool>(rapids.rapid[row]);
                }).size();
            if (auto stale = staleLine(parts)) {
                lines.push_back(*stale);
                ++warnings;
            }
        }
        if (warnings != 0) {
            for (const auto& line : lines) PrintLine(line);
            PrintLine(name + ": " + std::string(kStrictRefusal));
            return false;
        }
    }

    TranslationNotes notes;
    AddFileNotes(input, notes);
    std::size_t count = 0;
    std::optional<FileError> error;
    std::vector<WrittenPart> parts;
    const Durability durability = options.sync ? Durability::Synced : Durability::Unsynced;
    if (inParts) {
        PartWriter writer(output, StyleOf(options.setup), *options.setup.maxMoves, durability);
        const bool translated = Translate(name, input.bytes, options, writer, notes);
        if (translated && notes.rowLimitReached) {
            // The parts made so far are not put in place: the writer's files go with it.
            std::size_t warnings = 0;
            for (const auto& line : Described(name, notes, warnings)) PrintLine(line);
            PrintLine(name + ": " + std::string(kRowLimitRefusal));
            return false;
        }
        PartsResult written = writer.Finish();
        if (!translated) return false;
        const auto stale = written.error ? std::nullopt : staleLine(written.parts.size());
        if (!written.error && written.parts.size() > 1) {
            // The parts' names are known now: they are claimed as every output is, before any
            // of them is put in place.
            std::vector<std::string> paths;
            for (const WrittenPart& part : written.parts) paths.push_back(part.path);
            if (auto refusal = plan.Claim(index, paths)) {
                PrintLine(name + ": " + *refusal);
                return false;
            }
        }
        if (!written.error) written.error = writer.Commit(&written.recoveries);
        PrintRecoveries(name, written.recoveries);
        if (written.error) {
            PrintLine(DescribeOutputFailure(name, output, *written.error));
            return false;
        }
        std::size_t warnings = 0;
        for (const auto& line : Described(name, notes, warnings)) PrintLine(line);
        if (stale) PrintLine(*stale);
        parts = std::move(written.parts);
    } else {
        bool translated = true;
        std::vector<Recovery> recoveries;
        // Making the text and writing it overlap: the writes run on a thread of their own.
        const auto convert = [&](ByteOutput& out) {
            AsyncOutput async(out);
            XmlProgramWriter writer(async, StyleOf(options.setup));
            translated = Translate(name, input.bytes, options, writer, notes);
            // A program cut short at the row limit gets no closing tag: on standard output it
            // is then no program that a reader could take for whole.
            if (!notes.rowLimitReached) writer.Finish();
            async.Finish();
            count = writer.Count();
        };
        if (toStdout) {
            DescriptorOutput out(1);
            convert(out);
            error = out.Error();
        } else {
            ReplacingFile out(durability);
            error = out.Open(output);
            if (!error) {
                convert(out);
                // A program cut short by a move the setup cannot take, or at the row limit, is
                // not put in place: uncommitted, the file goes, and an earlier one stays.
                if (translated && !notes.rowLimitReached) error = out.Commit(&recoveries);
            }
        }
        PrintRecoveries(name, recoveries);
        if (!translated) return false;
        if (notes.rowLimitReached) {
            std::size_t warnings = 0;
            for (const auto& line : Described(name, notes, warnings)) PrintLine(line);
            PrintLine(name + ": " + std::string(toStdout ? kRowLimitCut : kRowLimitRefusal));
            return false;
        }
        const std::string where = toStdout ? "standard output" : output;
        if (error) {
            PrintLine(DescribeOutputFailure(name, where, *error));
            return false;
        }
        std::size_t warnings = 0;
        for (const auto& line : Described(name, notes, warnings)) PrintLine(line);
        parts.push_back({where, count});
    }
    if (!options.quiet)
        for (const WrittenPart& part : parts)
            PrintLine(name + ": wrote " + part.path + " with " +
                      Counted(part.count, "move", "moves"));
    return true;
}

// Memory running out (a file too large for this machine) fails that file alone.
bool ConvertCatching(const std::string& file, const OutputChoice& choice, const Options& options,
                     OutputPlan& plan, std::size_t index) {
    try {
        return Convert(file, choice, options, plan, index);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (const std::system_error&) {  // a thread that could not be made
    }
    PrintLine(DescribeInputFailure(NameOf(file), OutOfMemoryError()));
    return false;
}

// A whole number of rows, 0 for no limit.
std::optional<std::size_t> ReadRowLimit(const std::string& text) {
    std::size_t i = 0;
    Decimal number;
    if (!ScanDecimal(text, i, kOptionSyntax, number) || i != text.size() || number.point ||
        number.negative || number.tooLarge)
        return std::nullopt;
    return static_cast<std::size_t>(number.digits);
}

// A length in mm, at least 1 nm (below, an arc would need unreasonably many rows) and at most
// 1000 km.
std::optional<double> ReadTolerance(const std::string& text) {
    const std::optional<double> value = ReadDecimal(text, kOptionSyntax);
    if (!value || !(*value >= 1e-6) || !(*value <= 1e9)) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> TranslationWarnings(const std::string& name,
                                             const TranslationNotes& notes) {
    std::size_t warnings = 0;
    return Described(name, notes, warnings);
}

int RunCommandLine(const std::vector<std::string>& args) {
    Options options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&](std::string_view option) -> std::optional<std::string> {
            if (arg == option) {
                if (i + 1 >= args.size()) return std::nullopt;
                return args[++i];
            }
            return arg.substr(option.size() + 1);  // --option=value
        };
        const auto is = [&](std::string_view option) {
            return arg == option || (option.starts_with("--") && arg.size() > option.size() &&
                                     arg.starts_with(option) && arg[option.size()] == '=');
        };
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            options.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            Print(stdout, kUsage);
            return 0;
        } else if (arg == "--version" || arg == "-V") {
            Print(stdout, "gcode2xml " GCODE2XML_VERSION "\n");
            return 0;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--no-sync") {
            options.sync = false;
        } else if (arg == "--machine") {
            options.reading.machine = true;
        } else if (is("--arc-tolerance")) {
            const auto text = value("--arc-tolerance");
            if (!text) return UsageError("--arc-tolerance needs a value");
            const auto tolerance = ReadTolerance(*text);
            if (!tolerance)
                return UsageError(
                    "--arc-tolerance takes a length in mm from 0.000001 to "
                    "1000000000, not \"" +
                    *text + "\"");
            options.reading.arcTolerance = *tolerance;
            options.arcToleranceGiven = true;
        } else if (is("--robot") || is("--set")) {
            const std::string option = arg.substr(0, arg.find('='));
            auto text = value(option);
            if (!text) return UsageError(option + " needs a value");
            if (option == "--robot")
                options.robot = *text;
            else
                options.settings.push_back(*text);
        } else if (is("--row-limit")) {
            const auto text = value("--row-limit");
            if (!text) return UsageError("--row-limit needs a value");
            const auto limit = ReadRowLimit(*text);
            if (!limit)
                return UsageError(
                    "--row-limit takes a whole number of rows (0 for no limit), not \"" + *text +
                    "\"");
            options.reading.rowLimit = *limit;
            options.rowLimitGiven = true;
        } else if (is("--velocity") || is("--acceleration") || is("--output") || arg == "-o") {
            const std::string option = arg.starts_with("--") ? arg.substr(0, arg.find('=')) : arg;
            auto text = value(option);
            if (!text) return UsageError(option + " needs a value");
            if (option == "--velocity")
                options.velocity = *text;
            else if (option == "--acceleration")
                options.acceleration = *text;
            else
                options.output = *text;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (options.files.empty()) return UsageError("no FILE given");
    if (options.arcToleranceGiven && !options.reading.machine)
        return UsageError("--arc-tolerance needs --machine");
    if (options.rowLimitGiven && !options.reading.machine)
        return UsageError("--row-limit needs --machine");
    if (options.output && options.files.size() > 1) return UsageError("-o takes one FILE only");
    for (const auto& file : options.files)
        if (file == "-" && !options.output) return UsageError("FILE - needs -o");
    if (!options.robot.empty() || !options.settings.empty()) {
        SetupResult setup = LoadRobotSetup(options.robot, options.settings);
        if (setup.error) {
            PrintLine("gcode2xml: " + *setup.error);
            return 2;
        }
        options.setup = std::move(setup.setup);
    }
    if (options.setup.maxMoves && options.output == "-")
        return UsageError("a program split into parts (output.max_moves) cannot go to -o -");

    // Every output is checked against every input and every other output before anything is
    // written.
    OutputPlan plan(options.files);
    std::vector<OutputChoice> choices;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        OutputChoice choice = ChooseOutput(options.files[i], options.output);
        if (!choice.refusal) choice.refusal = plan.Claim(i, choice.path);
        choices.push_back(std::move(choice));
    }

    bool allWritten = true;
    for (std::size_t i = 0; i < options.files.size(); ++i)
        allWritten = ConvertCatching(options.files[i], choices[i], options, plan, i) && allWritten;
    return allWritten ? 0 : 1;
}

}  // namespace gcode2xml
