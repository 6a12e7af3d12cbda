// Machine reading of the RS274NGC language as LinuxCNC runs it: hand-checked cases of each
// construct, its errors and its exact messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gcode/machine_reader.h"
#include "core/gcode/translation_notes.h"

namespace gcode2xml {
namespace {

struct PointSink final : MoveSink {
    std::vector<std::string> points;  // "x y z"
    void AddMove(const Move& move, std::size_t) override {
        points.push_back(std::string(move.x) + " " + std::string(move.y) + " " +
                         std::string(move.z));
    }
};

struct LanguageCase {
    const char* name;
    std::string gcode;
    std::vector<std::string> points;
    // What the user reads: "line: kind: text".
    std::vector<std::string> told = {};
};

std::ostream& operator<<(std::ostream& out, const LanguageCase& c) { return out << c.name; }

std::vector<std::string> Told(const TranslationNotes& notes) {
    std::vector<std::string> told;
    for (const NoteLine& note : DescribeNotes(notes)) {
        const char* kind = note.kind == NoteKind::kNote    ? "note"
                           : note.kind == NoteKind::kError ? "error"
                                                           : "warning";
        told.push_back(std::to_string(note.line) + ": " + kind + ": " + note.text);
    }
    return told;
}

class MachineLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(MachineLanguage, MovesAsLinuxCncDoes) {
    const LanguageCase& c = GetParam();
    PointSink sink;
    TranslationNotes notes;
    ReadAsMachine(c.gcode, "100", "40", {.machine = true}, sink, &notes);
    EXPECT_EQ(sink.points, c.points);
    EXPECT_EQ(Told(notes), c.told);
}

const std::string kStart = "G0 X0 Y0 Z0\n";

const LanguageCase kSafetyLine[] = {
    // The Fanuc safety line: G80 gives way to G0, and G20 holds.
    {"SafetyLineKeepsInches", "G00 G20 G17 G40 G49 G80 G90\nG0 X1 Y2 Z3\n", {"25.4 50.8 76.2"}},
    {"CancelAfterTheMotionGivesWay", "G1 G80 X1 Y0 Z0 F60\nX2\n", {"1 0 0", "2 0 0"}},
    {"CancelBeforeTheMotionGivesWay", "G80 G0 X1 Y0 Z0\nX2\n", {"1 0 0", "2 0 0"}},
    {"CancelAloneEndsTheMotion",
     "G0 X1 Y0 Z0\nG80\nX2\n",
     {"1 0 0"},
     {"3: warning: 1 line with coordinates but no motion mode in force (before any G0-G3, or "
      "after G80) skipped"}},
    {"TwoMotionsBesideCancelStillConflict",
     kStart + "G0 G1 G80 X1\n",
     {"0 0 0"},
     {"2: warning: 1 line with two codes of one modal group, or two codes that both use the "
      "axis words (such as G20 G21, G0 G1, G92 X0 G0 Y3), skipped"}},
};
INSTANTIATE_TEST_SUITE_P(SafetyLine, MachineLanguage, ::testing::ValuesIn(kSafetyLine),
                         [](const auto& info) { return std::string(info.param.name); });

const LanguageCase kMixedArcs[] = {
    // LinuxCNC refuses an arc that gives both R and a centre: it is skipped, not read with R.
    {"RadiusAndI",
     kStart + "G2 X2 Y0 R1 I1\nG0 X5\n",
     {"0 0 0", "5 0 0"},
     {"2: warning: 1 arc with both R and I, J or K skipped: a machine refuses them"}},
    {"RadiusAndKOutOfPlane",
     kStart + "G2 X2 Y0 R1 K1\nG3 X0 Y0 R1 J0\n",
     {"0 0 0"},
     {"2: warning: 2 arcs with both R and I, J or K skipped: a machine refuses them"}},
    {"RadiusAndJInZx",
     kStart + "G18 G2 X2 Z0 R1 J1\n",
     {"0 0 0"},
     {"2: warning: 1 arc with both R and I, J or K skipped: a machine refuses them"}},
};
INSTANTIATE_TEST_SUITE_P(MixedArcs, MachineLanguage, ::testing::ValuesIn(kMixedArcs),
                         [](const auto& info) { return std::string(info.param.name); });

const LanguageCase kExpressions[] = {
    // Each checked against LinuxCNC 2.9's rs274.
    {"NumbersWithPoints", "G0 X[.5+1.] Y0 Z0\n", {"1.5 0 0"}},
    {"SetAfterTheLineIsRead", "#1=3 G0 X#1 Y0 Z0\nG0 X#1\n", {"0 0 0", "3 0 0"}},
    {"PowerBeforeTimesBeforeMinus", "G0 X0 Y[2**3*2-1] Z[ATAN[1]/[1]]\n", {"0 15 45"}},
    {"ModuloIsNeverNegative", "#<a>=[10 MOD 3] #<b>=[-7 MOD 3]\nG0 X#<a> Y#<b> Z0\n", {"1 2 0"}},
    {"ComparisonAfterArithmetic", "G0 X0 Y0 Z[1 + 2 * 3 GT 6]\n", {"0 0 1"}},
    {"DegreesAndRounding", "G0 X[sin[30]] Y-[2] Z[round[2.5]]\n", {"0.5 -2 3"}},
    {"UnaryMinusBindsTightest", "G0 X[-2**2] Y[2--1] Z0\n", {"4 3 0"}},
    {"FunctionsInCapitals", "G0 X[SQRT[16]+ABS[-1]] Y[FIX[-1.5]] Z[FUP[1.2]]\n", {"5 -2 2"}},
    {"LogicalOperators", "G0 X[1 AND 0] Y[1 OR 0] Z[1 XOR 1]\n", {"0 1 0"}},
    {"ParameterOfAParameter", "#2=7 #1=2\nG0 X##1 Y#[1+1] Z0\n", {"7 7 0"}},
    {"NamesWithBlanksAndCase", "#<My Depth>=-3\nG0 X0 Y0 Z#<mydepth>\n", {"0 0 -3"}},
    {"ExistsTellsASetName", "#<a>=1\nG0 X[EXISTS[#<a>]] Y[EXISTS[#<b>]] Z0\n", {"1 0 0"}},
    {"InchesOfAnExpression", "G20 G0 X[1/2] Y0 Z0\n", {"12.7 0 0"}},
    {"PositionIsKnown", "G0 X4 Y5 Z6\nG0 X[#5420+1] Y#<_y> Z#5422\n", {"4 5 6", "5 5 6"}},
    {"ModesAreKnown",
     "G20 G91\nG0 X#<_imperial> Y#<_incremental> Z#<_metric>\n",
     {"25.4 25.4 0"},
     {"2: warning: 1 move written before X, Y and Z had each been given; the axes not given "
      "yet are written as 0"}},
    {"NamedNotSet",
     kStart + "G0 X#<depth>\n",
     {"0 0 0"},
     {"2: warning: 1 line whose parameters or expressions cannot be worked out (a named "
      "parameter not set, a division by zero, a number out of range, a syntax error) skipped"}},
    {"DivisionByZero",
     kStart + "G0 X[1/0]\nG0 X[SQRT[-1]]\n#6000=1\nG0 X[1+]\n",
     {"0 0 0"},
     {"2: warning: 4 lines whose parameters or expressions cannot be worked out (a named "
      "parameter not set, a division by zero, a number out of range, a syntax error) skipped"}},
    {"RunningMachineValues",
     kStart + "G0 X#<_hal[motion.x]>\n#<_ini[axis_x]max>=1\n",
     {"0 0 0"},
     {"2: warning: 1 line reading parameters that have no value here (#<_hal[...]>, "
      "#<_ini[...]> and other values of a running machine) skipped"}},
};
INSTANTIATE_TEST_SUITE_P(Expressions, MachineLanguage, ::testing::ValuesIn(kExpressions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gcode2xml
