#include "cli/command_line.h"

#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/async_output.h"
#include "core/decimal.h"
#include "core/gcode_file.h"
#include "core/output_path.h"
#include "core/replacing_file.h"
#include "core/translator.h"
#include "core/xml_writer.h"

#ifndef GCODE2XML_VERSION
#define GCODE2XML_VERSION "unknown"
#endif

namespace gcode2xml {

namespace {

constexpr std::string_view kUsage =
    "Usage: gcode2xml [--velocity TEXT] [--acceleration TEXT] [--machine [--arc-tolerance MM]]\n"
    "                 [-o OUTPUT] [-q] [--strict] [--no-sync] FILE...\n"
    "Converts the linear moves (G0/G1) of G-code files into Talvo XML programs, each\n"
    "written beside its source with the extension .XML.\n"
    "\n"
    "  --velocity TEXT      velocity until the first F word (default 100)\n"
    "  --acceleration TEXT  acceleration of every move (default 40)\n"
    "  --machine            read the G-code as a machine follows it: modal moves, arcs,\n"
    "                       inches, relative moves and offsets, F in mm/s\n"
    "  --arc-tolerance MM   how far the rows of an arc may leave it (default 0.01)\n"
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
    std::vector<std::string> files;
};

int UsageError(std::string_view problem) {
    Print(stderr, "gcode2xml: ");
    PrintLine(problem);
    Print(stderr, kUsage);
    return 2;
}

// A FILE as messages name it.
std::string NameOf(const std::string& file) {
    return file == "-" ? "<stdin>" : file.empty() ? "\"\"" : file;
}

// Converts one file to the output chosen for it; false when it was not written.
bool Convert(const std::string& file, const OutputChoice& choice, const Options& options) {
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
    if (options.strict) {
        // Told before anything is opened, so that no output is touched.
        struct NoSink final : MoveSink {
            void AddMove(const Move&, std::size_t) override {}
        } none;
        TranslationNotes check;
        TranslateGCode(input.bytes, options.velocity, options.acceleration, none, &check,
                       options.reading);
        const auto warnings = TranslationWarnings(name, check);
        if (!warnings.empty()) {
            for (const auto& warning : warnings) PrintLine(warning);
            PrintLine(name + ": " + std::string(kStrictRefusal));
            return false;
        }
    }

    TranslationNotes notes;
    std::size_t count = 0;
    std::optional<FileError> error;
    // Making the text and writing it overlap: the writes run on a thread of their own.
    const auto convert = [&](ByteOutput& out) {
        AsyncOutput async(out);
        XmlProgramWriter writer(async);
        TranslateGCode(input.bytes, options.velocity, options.acceleration, writer, &notes,
                       options.reading);
        writer.Finish();
        async.Finish();
        count = writer.Count();
    };
    if (toStdout) {
        DescriptorOutput out(1);
        convert(out);
        error = out.Error();
    } else {
        ReplacingFile out(options.sync ? Durability::Synced : Durability::Unsynced);
        error = out.Open(output);
        if (!error) {
            convert(out);
            error = out.Commit();
        }
    }
    const std::string where = toStdout ? "standard output" : output;
    if (error) {
        PrintLine(DescribeOutputFailure(name, where, *error));
        return false;
    }
    for (const auto& warning : TranslationWarnings(name, notes)) PrintLine(warning);
    if (!options.quiet)
        PrintLine(name + ": wrote " + where + " with " + Counted(count, "move", "moves"));
    return true;
}

// Memory running out (a file too large for this machine) fails that file alone.
bool ConvertCatching(const std::string& file, const OutputChoice& choice, const Options& options) {
    try {
        return Convert(file, choice, options);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (const std::system_error&) {  // a thread that could not be made
    }
    PrintLine(DescribeInputFailure(NameOf(file), OutOfMemoryError()));
    return false;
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
    std::vector<std::string> warnings;
    for (const NoteLine& note : DescribeNotes(notes)) {
        std::string warning = name;
        if (note.line != 0) warning.append(":").append(std::to_string(note.line));
        warning.append(": warning: ").append(note.text);
        warnings.push_back(std::move(warning));
    }
    return warnings;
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
    if (options.output && options.files.size() > 1) return UsageError("-o takes one FILE only");
    for (const auto& file : options.files)
        if (file == "-" && !options.output) return UsageError("FILE - needs -o");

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
        allWritten = ConvertCatching(options.files[i], choices[i], options) && allWritten;
    return allWritten ? 0 : 1;
}

}  // namespace gcode2xml
