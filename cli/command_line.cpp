#include "cli/command_line.h"

#include <cstdio>
#include <filesystem>
#include <optional>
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
    "Usage: gcode2xml [--velocity TEXT] [--acceleration TEXT]\n"
    "                 [--machine [--arc-tolerance MM] [--row-limit N]]\n"
    "                 [-o OUTPUT] [-q] [--strict] FILE...\n"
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
    "  -o OUTPUT            write to OUTPUT instead (one FILE only; - for standard output)\n"
    "  -q                   do not report each file written\n"
    "  --strict             write no file whose conversion has warnings\n"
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
constexpr std::string_view kFolderReason = " (it is a folder)";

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

bool IsFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(std::u8string(path.begin(), path.end()), error);
}

struct Options {
    std::string velocity = "100";
    std::string acceleration = "40";
    std::optional<std::string> output;
    bool quiet = false;
    bool strict = false;
    ReadingOptions reading;
    bool arcToleranceGiven = false;
    bool rowLimitGiven = false;
    std::vector<std::string> files;
};

int UsageError(std::string_view problem) {
    Print(stderr, "gcode2xml: ");
    PrintLine(problem);
    Print(stderr, kUsage);
    return 2;
}

// Converts one file; false when it was not written.
bool Convert(const std::string& file, const Options& options) {
    const bool fromStdin = file == "-";
    const std::string name = fromStdin ? "<stdin>" : file.empty() ? "\"\"" : file;
    const OutputChoice choice = ChooseOutput(file, options.output);
    const std::string& output = choice.path;
    const bool toStdout = output == "-";

    if (!fromStdin && !toStdout && choice.refusal) {
        PrintLine(name + ": " + *choice.refusal);
        return false;
    }
    ReadResult input = fromStdin ? ReadGCodeDescriptor(0) : ReadGCodeFile(file);
    if (input.error) {
        // The message is the window's; the command line can say why.
        const bool folder = !fromStdin && IsFolder(file);
        PrintLine(name + ": " + *input.error + (folder ? std::string(kFolderReason) : ""));
        return false;
    }
    if (options.strict) {
        // Told before anything is opened, so that no output is touched.
        struct NoSink final : MoveSink {
            void AddMove(const Move&, std::size_t) override {}
        } none;
        TranslationNotes check;
        check.textAfterCtrlZ = input.textAfterCtrlZ;
        TranslateGCode(input.bytes, options.velocity, options.acceleration, none, &check,
                       options.reading);
        if (HasWarnings(check)) {
            for (const auto& warning : TranslationWarnings(name, check)) PrintLine(warning);
            PrintLine(name + ": " + std::string(kStrictRefusal));
            return false;
        }
    }

    TranslationNotes notes;
    notes.textAfterCtrlZ = input.textAfterCtrlZ;
    std::size_t count = 0;
    std::optional<std::string> error;
    // Making the text and writing it overlap: the writes run on a thread of their own.
    const auto convert = [&](ByteOutput& out) {
        AsyncOutput async(out);
        XmlProgramWriter writer(async);
        TranslateGCode(input.bytes, options.velocity, options.acceleration, writer, &notes,
                       options.reading);
        // A program cut short at the row limit gets no closing tag: on standard output it is
        // then no program that a reader could take for whole.
        if (!notes.rowLimitReached) writer.Finish();
        async.Finish();
        count = writer.Count();
    };
    if (toStdout) {
        DescriptorOutput out(1);
        convert(out);
        error = out.Error();
    } else {
        ReplacingFile out;
        error = out.Open(output);
        if (!error) {
            convert(out);
            // Uncommitted, the file goes, and an earlier one stays.
            if (!notes.rowLimitReached) error = out.Commit();
        }
    }
    if (notes.rowLimitReached) {
        for (const auto& warning : TranslationWarnings(name, notes)) PrintLine(warning);
        PrintLine(name + ": " + std::string(toStdout ? kRowLimitCut : kRowLimitRefusal));
        return false;
    }
    if (error) {
        PrintLine(name + ": " + *error);
        return false;
    }
    for (const auto& warning : TranslationWarnings(name, notes)) PrintLine(warning);
    if (!options.quiet) {
        const std::string where = toStdout ? "standard output" : output;
        PrintLine(name + ": wrote " + where + " with " + Counted(count, "move", "moves"));
    }
    return true;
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
    std::vector<std::string> warnings;
    for (const NoteLine& note : DescribeNotes(notes)) {
        std::string warning = name;
        if (note.line != 0) warning.append(":").append(std::to_string(note.line));
        switch (note.kind) {
            case NoteKind::kWarning: warning.append(": warning: "); break;
            case NoteKind::kNote: warning.append(": note: "); break;
            case NoteKind::kError: warning.append(": error: "); break;
        }
        warning.append(note.text);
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

    bool allWritten = true;
    for (const auto& file : options.files) allWritten = Convert(file, options) && allWritten;
    return allWritten ? 0 : 1;
}

}  // namespace gcode2xml
