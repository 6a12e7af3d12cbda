// G-code read as a machine follows it: every coordinate it writes is a finite number that reads
// back in full and is never "-0"; velocities are the field's text or such numbers; the moves
// come in the order of their lines, each with a line of the text; and the moves handed on, the
// notes' count, the table's rows and the program's Linear elements agree.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/conversion.h"
#include "core/gcode/machine_reader.h"
#include "core/gcode/translator.h"
#include "core/program/xml_writer.h"
#include "core/text/decimal.h"
#include "core/text/lines.h"

namespace {

using namespace gcode2xml;

[[noreturn]] void Fail(const char* what, std::string_view text = {}) {
    std::fprintf(stderr, "property broken: %s [%.*s]\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

// A number as the machine reading writes it: a decimal that reads back whole, finite, and
// without a sign when it is 0.
void CheckNumber(std::string_view text, const char* what) {
    const std::optional<double> value = ReadDecimal(text, kOptionSyntax);
    if (!value) {
        // ReadDecimal gives nothing for a number too small to be told from 0: such a text is
        // still digits, and no machine position is that small (nanometres are the unit).
        Fail(what, text);
    }
    if (!std::isfinite(*value)) Fail(what, text);
    if (*value == 0 && text.starts_with('-')) Fail("a negative zero", text);
}

// A few lines of arcs at a fine tolerance make millions of moves: such an input is checked as
// far as this many moves, and then left (the reader raises nothing of its own, so the sink's
// exception passes through it).
constexpr std::size_t kMostMoves = 100000;
struct EnoughMoves {};

struct Recorder final : MoveSink {
    std::string_view velocityField;
    std::string_view accelerationField;
    std::size_t lines = 0;
    std::size_t moves = 0;
    std::size_t lastLine = 0;
    std::vector<std::size_t> lineOfMove;

    void AddMove(const Move& move, std::size_t line) override {
        if (++moves > kMostMoves) throw EnoughMoves();
        if (line == 0 || line > lines) Fail("a move's line is not a line of the text");
        if (line < lastLine) Fail("a move of an earlier line came later");
        lastLine = line;
        lineOfMove.push_back(line);
        CheckNumber(move.x, "x is no number read back in full");
        CheckNumber(move.y, "y is no number read back in full");
        CheckNumber(move.z, "z is no number read back in full");
        if (move.velocity != velocityField)
            CheckNumber(move.velocity, "vel is neither the field nor a number");
        if (move.acceleration != accelerationField) Fail("acc is not the field", move.acceleration);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    ReadingOptions options;
    options.machine = true;
    // Loops that do not end stop after this many blocks (the default would take a second an
    // input).
    options.blockLimit = 100'000;
    // The command line's range, its ends and its default.
    constexpr double kTolerances[] = {0.01, 0.5, 0.000001, 1000000000.0, 0.0003};
    options.arcTolerance = kTolerances[provider.ConsumeIntegralInRange<int>(0, 4)];
    // Cutter compensation's tools: of no diameter, small, large beside the moves, a lathe tool.
    static const std::vector<CutterTool> kTools = {
        {0, 0, 0}, {1, 3.175, 0}, {2, 50, 0}, {3, 0.8, 3}, {4, 1e-6, 0}};
    options.tools = &kTools;
    const std::string velocity = provider.ConsumeRandomLengthString(12);
    const std::string acceleration = provider.ConsumeRandomLengthString(12);
    const std::string gcode = provider.ConsumeRemainingBytesAsString();

    Recorder recorder;
    recorder.velocityField = velocity;
    recorder.accelerationField = acceleration;
    ForEachLine(gcode, [&](std::string_view) { ++recorder.lines; });
    TranslationNotes notes;
    try {
        ReadAsMachine(gcode, velocity, acceleration, options, recorder, &notes);
    } catch (const EnoughMoves&) {
        return 0;
    }
    if (notes.moves != recorder.moves) Fail("the notes count other moves than were handed on");

    MoveTable table;
    TranslateIntoTable(gcode, velocity, acceleration, table, nullptr, options);
    if (table.Rows() != recorder.moves) Fail("the table has other rows than moves");
    for (std::size_t row = 0; row < table.Rows(); ++row)
        if (table.LineOf(row) != recorder.lineOfMove[row]) Fail("a row's line is another");

    StringOutput out;
    XmlProgramWriter writer(out);
    TranslateGCode(gcode, velocity, acceleration, writer, nullptr, options);
    writer.Finish();
    if (writer.Count() != recorder.moves) Fail("the program has other Linear elements than moves");
    return 0;
}
