#include "cli/command_line.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <variant>

#include "core/conversion.h"
#include "core/files/gcode_file.h"
#include "core/files/gcode_stream.h"
#include "core/program/output_path.h"
#include "core/robot/robot_setup.h"
#include "core/text/decimal.h"
#include "core/text/path_text.h"
#include "core/text/quote.h"

#ifndef GCODE2XML_VERSION
// A build that does not define the version still compiles; --version then prints "gcode2xml
// unknown".
#define GCODE2XML_VERSION "unknown"
#endif

namespace gcode2xml {

namespace {

// What the command is told.
struct Options {
    ConversionSettings conversion;
    std::optional<std::string> output;
    bool quiet = false;
    bool strict = false;
    bool sync = true;
    bool arcToleranceGiven = false;
    bool rowLimitGiven = false;
    std::string robot;
    std::vector<std::string> settings;
    std::vector<std::string> files;
    // -h or -V: the usage text or the version is shown, and nothing else done.
    enum class Show { kNothing, kUsage, kVersion } show = Show::kNothing;
};

// A whole number of rows, 0 for no limit.
std::optional<std::size_t> ReadRowLimit(const std::string& text) {
    std::size_t i = 0;
    Decimal number;
    // The scan must use up the whole text: "500x" stops at index 3 of 4 and is refused. A decimal
    // point is refused even where the value is whole, as in "500.0".
    if (!ScanDecimal(text, i, kOptionSyntax, number) || i != text.size() || number.point ||
        number.negative || number.tooLarge)
        return std::nullopt;
    return static_cast<std::size_t>(number.digits);
}

// A length in mm, at least 1 nm (below, an arc would need unreasonably many rows) and at most
// 1000 km.
std::optional<double> ReadTolerance(const std::string& text) {
    const std::optional<double> value = ReadDecimal(text, kOptionSyntax);
    // The comparisons are negated so that a value that is not a number, for which every comparison
    // is false, is refused as well. Both ends of the range are accepted.
    if (!value || !(*value >= 1e-6) || !(*value <= 1e9)) return std::nullopt;
    return value;
}

// Where an option stands in the usage text's first lines.
enum class InSynopsis {
    kNo,
    kYes,
    kNewLine,  // at the start of a line of its own
    kWithin,   // inside the brackets of the option before it
};

// An option of the command: its names, its value, its help and what it does. The usage text and
// the parsing are both made from kOptions.
struct Option {
    std::string_view shortName;  // "-o"; empty when there is none
    std::string_view longName;   // "--output"; "--output=VALUE" also gives it a value
    std::string_view listed;     // the names as the usage text lists them
    std::string_view value;      // what the value is called; empty for an option without one
    std::string_view help;       // a line of the usage text a "\n"
    InSynopsis synopsis = InSynopsis::kYes;
    bool repeats = false;
    // Takes the option, with its value: the usage error, or nothing.
    std::optional<std::string> (*take)(Options& options, const std::string& value);
};

const Option kOptions[] = {
    {"", "--velocity", "--velocity", "TEXT", "velocity until the first F word (default 100)",
     InSynopsis::kYes, false,
     [](Options& o, const std::string& v) -> std::optional<std::string> {
         o.conversion.velocity = v;
         return std::nullopt;
     }},
    {"", "--acceleration", "--acceleration", "TEXT", "acceleration of every move (default 40)",
     InSynopsis::kYes, false,
     [](Options& o, const std::string& v) -> std::optional<std::string> {
         o.conversion.acceleration = v;
         return std::nullopt;
     }},
    {"", "--machine", "--machine", "",
     "read the G-code as a machine follows it: modal moves, arcs,\n"
     "inches, relative moves and offsets, F in mm/s",
     InSynopsis::kNewLine, false,
     [](Options& o, const std::string&) -> std::optional<std::string> {
         o.conversion.reading.machine = true;
         return std::nullopt;
     }},
    {"", "--arc-tolerance", "--arc-tolerance", "MM",
     "how far the rows of an arc may leave it (default 0.01)", InSynopsis::kWithin, false,
     [](Options& o, const std::string& v) -> std::optional<std::string> {
         const auto tolerance = ReadTolerance(v);
         if (!tolerance)
             return "--arc-tolerance takes a length in mm from 0.000001 to 1000000000, not \"" +
                    CutQuote(v) + "\"";
         o.conversion.reading.arcTolerance = *tolerance;
         o.arcToleranceGiven = true;
         return std::nullopt;
     }},
    {"", "--row-limit", "--row-limit", "N",
     "stop, and write nothing, when arcs would make more than N\n"
     "rows (default 50000000; 0 for no limit)",
     InSynopsis::kWithin, false,
     [](Options& o, const std::string& v) -> std::optional<std::string> {
         const auto limit = ReadRowLimit(v);
         if (!limit)
             return "--row-limit takes a whole number of rows (0 for no limit), not \"" +
                    CutQuote(v) + "\"";
         o.conversion.reading.rowLimit = *limit;
         o.rowLimitGiven = true;
         return std::nullopt;
     }},
    {"", "--robot", "--robot", "SETUP",
     "the robot setup file (TOML): placement, tool orientation,\n"
     "blending, speeds, workspace, line numbers, parts",
     InSynopsis::kNewLine, false,
     [](Options& o, const std::string& v) -> std::optional<std::string> {
         o.robot = v;
         return std::nullopt;
     }},
    {"", "--set", "--set", "KEY=VALUE",
     "a setup key over the file's, such as placement.rotate_z=90\n"
     "or 'placement.offset=[400,0,50]' (VALUE as in TOML)",
     InSynopsis::kYes, true,
     [](Options& o, const std::string& v) -> std::optional<std::string> {
         o.settings.push_back(v);
         return std::nullopt;
     }},
    {"-o", "--output", "-o", "OUTPUT",
     "write to OUTPUT instead (one FILE only; - for standard output)", InSynopsis::kYes, false,
     [](Options& o, const std::string& v) -> std::optional<std::string> {
         o.output = v;
         return std::nullopt;
     }},
    {"-q", "--quiet", "-q", "", "do not report each file written", InSynopsis::kYes, false,
     [](Options& o, const std::string&) -> std::optional<std::string> {
         o.quiet = true;
         return std::nullopt;
     }},
    {"", "--strict", "--strict", "", "write no file whose conversion has warnings",
     InSynopsis::kYes, false,
     [](Options& o, const std::string&) -> std::optional<std::string> {
         o.strict = true;
         return std::nullopt;
     }},
    {"", "--no-sync", "--no-sync", "",
     "do not wait for the disk (scratch outputs: a crash soon\n"
     "after may leave a program empty or cut short)",
     InSynopsis::kNewLine, false,
     [](Options& o, const std::string&) -> std::optional<std::string> {
         o.sync = false;
         return std::nullopt;
     }},
    {"-h", "--help", "-h, --help", "", "show this text", InSynopsis::kNo, false,
     [](Options& o, const std::string&) -> std::optional<std::string> {
         o.show = Options::Show::kUsage;
         return std::nullopt;
     }},
    {"-V", "--version", "-V, --version", "", "show the version", InSynopsis::kNo, false,
     [](Options& o, const std::string&) -> std::optional<std::string> {
         o.show = Options::Show::kVersion;
         return std::nullopt;
     }},
};

constexpr std::string_view kAbout =
    "Converts the linear moves (G0/G1) of G-code files into Talvo XML programs, each\n"
    "written beside its source with the extension .XML.\n";
constexpr std::string_view kNotes =
    "FILE - reads standard input; it needs -o. Warnings name the first line where\n"
    "each happens. Exit status: 0 when every file was written, 1 when any failed,\n"
    "2 for a usage error.\n";

// The option as the synopsis shows it: "[--machine [--arc-tolerance MM] [--row-limit N]]".
std::string InBrackets(std::size_t index) {
    const Option& option = kOptions[index];
    std::string text = "[";
    text.append(option.listed);
    if (!option.value.empty()) text.append(" ").append(option.value);
    for (std::size_t next = index + 1;
         option.synopsis != InSynopsis::kWithin && next < std::size(kOptions) &&
         kOptions[next].synopsis == InSynopsis::kWithin;
         ++next)
        text.append(" ").append(InBrackets(next));
    text.append("]");
    if (option.repeats) text.append("...");
    return text;
}

std::string UsageText() {
    constexpr std::string_view kCommand = "Usage: gcode2xml";
    constexpr std::size_t kHelpColumn = 23;
    std::string text(kCommand);
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        const InSynopsis where = kOptions[i].synopsis;
        if (where == InSynopsis::kNo || where == InSynopsis::kWithin) continue;
        text += where == InSynopsis::kNewLine ? "\n" + std::string(kCommand.size() + 1, ' ')
                                              : std::string(" ");
        text += InBrackets(i);
    }
    text.append(" FILE...\n").append(kAbout).append("\n");
    for (const Option& option : kOptions) {
        std::string names = "  " + std::string(option.listed);
        if (!option.value.empty()) names.append(" ").append(option.value);
        names.resize(std::max(kHelpColumn, names.size() + 2), ' ');
        std::string_view help = option.help;
        for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
            text.append(names).append(help.substr(0, end)).append("\n");
            help.remove_prefix(end + 1);
            names.assign(kHelpColumn, ' ');
        }
        text.append(names).append(help).append("\n");
    }
    return text.append("\n").append(kNotes);
}

// Takes the length from the view, which need not end in a null character. The result of the write
// is ignored, so a closed standard error does not change the exit status.
void Print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Messages avoid standard output because with -o - the XML program goes there.
void PrintLine(std::string_view text) {
    Print(stderr, text);
    Print(stderr, "\n");
}

// Only a count of 1 takes the singular: "1 move", but "0 moves" and "2 moves".
std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

int UsageError(std::string_view problem) {
    Print(stderr, "gcode2xml: ");
    PrintLine(problem);
    Print(stderr, UsageText());
    return 2;
}

// Reads the arguments into `options`: the usage error, or nothing. Stops at -h and -V.
std::optional<std::string> ReadArguments(const std::vector<std::string>& args, Options& options) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size() && options.show == Options::Show::kNothing; ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const Option* option = nullptr;
        std::optional<std::string> value;
        for (const Option& candidate : kOptions) {
            if (arg == candidate.shortName || arg == candidate.longName) {
                option = &candidate;
                if (candidate.value.empty()) break;
                if (i + 1 >= args.size()) return arg + " needs a value";
                value = args[++i];
                break;
            }
            if (!candidate.value.empty() && arg.size() > candidate.longName.size() &&
                arg.starts_with(candidate.longName) && arg[candidate.longName.size()] == '=') {
                option = &candidate;
                value = arg.substr(candidate.longName.size() + 1);
                break;
            }
        }
        if (!option) return "unknown option " + CutQuote(arg);
        if (auto problem = option->take(options, value.value_or(""))) return problem;
    }
    return std::nullopt;
}

// Lines of the notes for standard error, and of the files of an earlier program that remain
// beside its parts.
std::vector<std::string> Described(const std::string& name, const TranslationNotes& notes,
                                   const std::vector<std::string>& stale = {}) {
    std::vector<std::string> lines;
    for (const NoteLine& note : DescribeNotes(notes)) {
        std::string line = name;
        if (note.line != 0) line.append(":").append(std::to_string(note.line));
        line.append(note.kind == NoteKind::kNote    ? ": note: "
                    : note.kind == NoteKind::kError ? ": error: "
                                                    : ": warning: ")
            .append(note.text);
        if (note.action == NoteAction::kReadAsMachine) line.append(" (--machine)");
        lines.push_back(std::move(line));
    }
    if (stale.empty()) return lines;
    std::string line = name + ": warning: files of an earlier program remain beside it: ";
    for (std::size_t i = 0; i < stale.size(); ++i)
        line.append(i == 0 ? "" : ", ").append(ShownName(stale[i]));
    lines.push_back(std::move(line));
    return lines;
}

// What a commit found of an earlier one cut off, and did: "NAME: note: ..." when it mended it.
void PrintRecoveries(const std::string& name, const std::vector<Recovery>& recoveries) {
    for (const Recovery& recovery : recoveries)
        PrintLine(name + (recovery.mended ? ": note: " : ": warning: ") + recovery.text);
}

// A FILE as messages name it.
std::string NameOf(const std::string& file) {
    return file == "-" ? "<stdin>" : file.empty() ? "\"\"" : ShownName(file);
}

// Converts one file to the output chosen for it; false when it was not written. The parts of a
// program split into parts are claimed in `plan` once their names are known, before any of them
// is put in place.
bool ConvertFile(const std::string& file, const OutputChoice& choice, const Options& options,
                 OutputPlan& plan, std::size_t index) {
    const std::string name = NameOf(file);
    const bool toStdout = choice.path == "-";
    const std::string where = toStdout ? "standard output" : ShownName(choice.path);
    if (file != "-" && !toStdout && choice.refusal) {
        PrintLine(name + ": " + *choice.refusal);
        return false;
    }
    // Read a block at a time while the program is written: memory holds a block, not the file.
    GCodeStream input;
    if (const std::optional<FileError> error =
            file == "-" ? input.OpenDescriptor(0) : input.Open(file)) {
        PrintLine(DescribeInputFailure(name, *error));
        return false;
    }
    TranslationNotes notes;
    const ProgramTarget target{
        .path = choice.path,
        .durability = options.sync ? Durability::Synced : Durability::Unsynced,
        .claimParts = [&](const std::vector<std::string>& parts) {
            return plan.Claim(index, parts);
        }};
    ConversionSettings conversion = options.conversion;
    if (file != "-") conversion.reading.folder = FolderOfFile(file);
    const PartsResult result =
        Convert(input, conversion, target, notes, options.strict,
                [&](TranslationNotes& read) -> std::optional<Refusal> {
                    if (const std::optional<FileError>& error = input.Error())
                        return Refusal{.reason = Refusal::Reason::kInput, .text = error->message};
                    AddFileNotes(input.Result(read.lines), read);
                    return std::nullopt;
                });
    // A file whose reading failed on the way is told as one that could not be read at all:
    // its program is not put in place.
    if (const std::optional<FileError>& error = input.Error()) {
        PrintLine(DescribeInputFailure(name, *error));
        return false;
    }
    PrintRecoveries(name, result.recoveries);

    const auto printNotes = [&] {
        for (const std::string& line : Described(name, notes, result.stale)) PrintLine(line);
        if (result.cutMidPath.count > 0) {
            MidPathCuts shown = result.cutMidPath;
            shown.firstPart = ShownName(shown.firstPart);
            PrintLine(name + ":" + std::to_string(shown.firstLine) + ": warning: " +
                      MidPathWarning(shown, options.conversion.setup.maxMoves.value_or(1)));
        }
    };
    if (!result.error) {
        printNotes();
        if (!options.quiet)
            for (const WrittenPart& part : result.parts)
                PrintLine(name + ": wrote " + (toStdout ? where : ShownName(part.path)) + " with " +
                          Counted(part.count, "move", "moves") +
                          (part.time && result.parts.size() > 1 ? ", " + PartTime(*part.time)
                                                                : std::string()));
        return true;
    }
    if (const auto* error = std::get_if<FileError>(&result.error->cause)) {
        PrintLine(DescribeOutputFailure(name, where, *error));
        return false;
    }
    const Refusal& refusal = std::get<Refusal>(result.error->cause);
    // Told with the notes that made it: the row limit's error, --strict's warnings.
    if (refusal.reason == Refusal::Reason::kRowLimit ||
        refusal.reason == Refusal::Reason::kWarnings)
        printNotes();
    // An output written as it goes keeps what was written before the refusal.
    PrintLine(refusal.Line(name, result.inPlace ? where : std::string()));
    return false;
}

// Memory running out (a file too large for this machine) fails that file alone.
bool ConvertCatching(const std::string& file, const OutputChoice& choice, const Options& options,
                     OutputPlan& plan, std::size_t index) {
    try {
        return ConvertFile(file, choice, options, plan, index);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (const std::system_error&) {  // a thread that could not be made
    }
    PrintLine(DescribeInputFailure(NameOf(file), OutOfMemoryError()));
    return false;
}

}  // namespace

std::vector<std::string> TranslationWarnings(const std::string& name,
                                             const TranslationNotes& notes) {
    return Described(name, notes);
}

int RunCommandLine(const std::vector<std::string>& args) {
    Options options;
    if (auto problem = ReadArguments(args, options)) return UsageError(*problem);
    if (options.show == Options::Show::kUsage) {
        Print(stdout, UsageText());
        return 0;
    }
    if (options.show == Options::Show::kVersion) {
        Print(stdout, "gcode2xml " GCODE2XML_VERSION "\n");
        return 0;
    }
    if (options.files.empty()) return UsageError("no FILE given");
    if (options.arcToleranceGiven && !options.conversion.reading.machine)
        return UsageError("--arc-tolerance needs --machine");
    if (options.rowLimitGiven && !options.conversion.reading.machine)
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
        options.conversion.setup = std::move(setup.setup);
    }
    if (const std::optional<std::string> error = SettingsError(options.conversion)) {
        PrintLine("gcode2xml: " + *error);
        return 2;
    }
    if (options.conversion.setup.maxMoves && options.output == "-")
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
