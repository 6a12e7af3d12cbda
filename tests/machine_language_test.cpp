// Machine reading of the RS274NGC language as LinuxCNC runs it: hand-checked cases of each
// construct, its errors and its exact messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/gcode/machine_reader.h"
#include "core/gcode/translation_notes.h"

namespace gcode2xml {
namespace {

// Joins the coordinates as the text the reader hands over, so the cases compare spelling as well
// as value: "1.50" would not match "1.5". The line index is ignored, so a case cannot tell which
// line a row came from, only the order of the rows.
struct PointSink final : MoveSink {
    std::vector<std::string> points;  // "x y z"
    void AddMove(const Move& move, std::size_t) override {
        points.push_back(std::string(move.x) + " " + std::string(move.y) + " " +
                         std::string(move.z));
    }
};

// One program with the rows and the messages it must give. Leaving out told still checks
// something: the list is then empty, and a message of any kind fails the case.
struct LanguageCase {
    const char* name;
    std::string gcode;
    // Positions after units and offsets are applied, in millimetres: X1 under G20 is expected as
    // 25.4, and X1 in a system shifted by 10 as 11.
    std::vector<std::string> points;
    // What the user reads: "line: kind: text".
    std::vector<std::string> told = {};
};

// Lets gtest show a failing case by its name; a struct without a printer is shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const LanguageCase& c) { return out << c.name; }

// Flattens the notes into strings in the order DescribeNotes gives them, so the order of the
// messages is tested too. Lines of one kind share a message: it carries their count and the number
// of the first of them.
std::vector<std::string> Told(const TranslationNotes& notes) {
    std::vector<std::string> told;
    for (const NoteLine& note : DescribeNotes(notes)) {
        // A kind other than note and error reads as "warning" here, so a new kind would pass for a
        // warning until it is given its own word.
        const char* kind = note.kind == NoteKind::kNote    ? "note"
                           : note.kind == NoteKind::kError ? "error"
                                                           : "warning";
        told.push_back(std::to_string(note.line) + ": " + kind + ": " + note.text);
    }
    return told;
}

// The fixture holds nothing; it exists so that one test body can serve the tables below, each
// instantiated under its own prefix.
class MachineLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(MachineLanguage, MovesAsLinuxCncDoes) {
    const LanguageCase& c = GetParam();
    PointSink sink;
    TranslationNotes notes;
    ReadAsMachine(c.gcode, "100", "40", {.machine = true}, sink, &notes);
    // Whole lists are compared, so a row or a message too many fails as surely as a missing one.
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
// The last argument names the tests after their cases instead of numbering them. gtest needs such
// names to be unique within the table and made of letters, digits and underscores, hence names
// such as G92_2SuspendsAndG92_3Restores.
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

// Some results worked out: 2**3*2-1 is 8*2-1 = 15; -7 MOD 3 is 2, as -7 = -3*3+2; -2**2 is 4, as
// the minus is taken before the power; FIX[-1.5] goes down to -2. An assignment holds from the
// next line on, so "#1=3 G0 X#1" still moves to the old 0. DivisionByZero has four different
// failures under one message: 1/0, the root of -1, parameter 6000 and an unfinished sum.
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
      "yet are counted from 0"}},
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

// Traced: the call runs with #1 = 2 and returns 4, after which #1 is 9 again, so the next row is
// "4 9 0". The elseif gives X2. The while loop gives Y1 and Y3, as continue skips the move at #2 =
// 2. The do loop runs Z3, Z2, Z1, and the repeat adds 1 to X three times. The break comes at #3 =
// 2, leaving only X101. M98 then runs O200 twice, lowering Z from 1 to -1, though O200 stands
// after M30.
const std::string kFlow =
    "o<sq> sub\nG1 X#1 Y0 Z0 F100\nG1 X#1 Y#1\no<sq> return [#1*2]\no<sq> endsub\n#1=9\n"
    "o<sq> call [2]\nG0 X#<_value> Y#1\n"
    "o100 if [#1 GT 10]\nG0 X1\no100 elseif [#1 EQ 9]\nG0 X2\no100 else\nG0 X3\no100 endif\n"
    "#2=0\no101 while [#2 LT 3]\n#2=[#2+1]\no102 if [#2 EQ 2]\no101 continue\no102 endif\n"
    "G0 Y#2\no101 endwhile\n"
    "o103 do\nG0 Z#2\n#2=[#2-1]\no103 while [#2 GT 0]\n"
    "o104 repeat [3]\nG91 G0 X1\no104 endrepeat\nG90\n"
    "o105 while [1]\n#3=[#3+1]\no106 if [#3 EQ 2]\no105 break\no106 endif\nG0 X[100+#3]\n"
    "o105 endwhile\n"
    "M98 P200 L2\nG0 X0 Y0 Z0\nM30\nO200\nG91 G0 Z-1\nG90\nM99\n";

// Labels match without regard to leading zeros or case: o0010 is o10, and o<UP> is O<Up>. A
// refused break stops the reading only when it is reached, so X1 of the first pass is still made
// and X2 is not. Beside M98 the X3 is dropped, and the called block moves from X0 to "0 1 0". The
// recursion makes one row at each of its 10 levels; the call that would open the next level stops
// the reading.
const LanguageCase kFlowCases[] = {
    // Checked against LinuxCNC 2.9's rs274, point for point.
    {"EveryConstruct",
     kFlow,
     {"2 0 0", "2 2 0", "4 9 0", "2 9 0", "2 1 0", "2 3 0", "2 3 3", "2 3 2", "2 3 1", "3 3 1",
      "4 3 1", "5 3 1", "101 3 1", "101 3 0", "101 3 -1", "0 0 0"}},
    {"SubroutineDefinedAfterTheEnd",
     "G0 X0 Y0 Z0\no<hole> call [5] [6]\nM2\no<hole> sub\nG0 X#1 Y#2\no<hole> endsub\n",
     {"0 0 0", "5 6 0"}},
    {"ArgumentsAreLocal",
     "#1=7\no1 sub\nG0 X#1 Y0 Z0\no1 endsub\no1 call [3]\nG0 X#1\n",
     {"3 0 0", "7 0 0"}},
    {"NumberedAndNamedLabelsWithZeros",
     "o0010 sub\nG0 X1 Y1 Z1\no10 endsub\nO<Up> sub\nG0 Z9\no<up> endsub\no10 call\no<UP> call\n",
     {"1 1 1", "1 1 9"}},
    {"NotDefined",
     kStart + "o<missing> call\nM98 P77\nG0 X1\n",
     {"0 0 0", "1 0 0"},
     {"2: warning: 2 calls of subroutines or subprograms that the file does not define (O call, "
      "M98 P) skipped"}},
    {"BreakInRepeatIsRefused",
     kStart + "o1 repeat [3]\nG0 X1\no1 break\no1 endrepeat\nG0 X2\n",
     {"0 0 0", "1 0 0"},
     {"4: warning: 1 line of subroutines or control blocks that cannot be followed (an O word "
      "that cannot be read, a block that does not close, a break outside a while or do loop, an "
      "M99 outside a subprogram): the program is not read beyond it"}},
    {"WordsBesideACall",
     kStart + "G0 X3 M98 P5\nM30\nO5\nG0 Y1\nM99\n",
     {"0 0 0", "0 1 0"},
     {"2: warning: 1 line with M98 or M99 and other G, X, Y or Z words: only the call or the "
      "return is read"}},
    {"AfterTheEndUpToTheSubroutines",
     kStart + "o1 call\nM30\nG0 X5\no1 sub\nG0 X1\no1 endsub\n",
     {"0 0 0", "1 0 0"},
     {"4: warning: 1 move line after the end of the program (M2, M30 or the closing %) not "
      "read"}},
    {"EndlessLoopStops",
     kStart + "o1 while [1]\no1 endwhile\nG0 X1\n",
     {"0 0 0"},
     {"2: error: reading stopped: more than 100000000 blocks run; the program's loops or calls "
      "do not end"}},
    {"EndlessRecursionStops",
     kStart + "o<r> sub\nG0 X1\no<r> call\no<r> endsub\no<r> call\n",
     {"0 0 0", "1 0 0", "1 0 0", "1 0 0", "1 0 0", "1 0 0", "1 0 0", "1 0 0", "1 0 0", "1 0 0",
      "1 0 0"},
     {"4: error: reading stopped: calls nested deeper than 10 levels; the program's calls do "
      "not end"}},
};
INSTANTIATE_TEST_SUITE_P(Flow, MachineLanguage, ::testing::ValuesIn(kFlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts at Z5, above the R1 of the cycles, so that a return to the starting height (G98) and one
// to R (G99) end in different rows.
const std::string kDrill = "G21 G0 X0 Y0 Z5 F100\n";

// Pecks of Q1.5 from R1 reach -0.5, -2 and then -3, not -3.5, since the hole's bottom limits the
// last one. Each new peck starts 0.254 above the last depth, at -0.246 after -0.5; G83 goes up to
// R in between, G73 does not. In G91, R-3 counts from Z5 and gives 2, and Z-4 counts from R and
// gives -2. Remembered words are kept as written: after G20 the R2 means 50.8, and the tool rises
// to it before it moves across.
const LanguageCase kCycles[] = {
    // Checked against LinuxCNC 2.9's rs274, point for point.
    {"DrillReturnsToStartThenToR",
     kDrill + "G98 G81 X1 Y2 Z-3 R1\nX4\nG99 Y5\nG80\nX9\n",
     {"0 0 5", "1 2 5", "1 2 1", "1 2 -3", "1 2 5", "4 2 5", "4 2 1", "4 2 -3", "4 2 5", "4 5 5",
      "4 5 1", "4 5 -3", "4 5 1"},
     {"6: warning: 1 line with coordinates but no motion mode in force (before any G0-G3, or "
      "after G80) skipped"}},
    {"PeckDrillingBackToR",
     kDrill + "G98 G83 X1 Y2 Z-3 R1 Q1.5\n",
     {"0 0 5", "1 2 5", "1 2 1", "1 2 -0.5", "1 2 1", "1 2 -0.246", "1 2 -2", "1 2 1", "1 2 -1.746",
      "1 2 -3", "1 2 5"}},
    {"HighSpeedPeckBacksOffALittle",
     kDrill + "G99 G73 X1 Y2 Z-3 R1 Q1.5\n",
     {"0 0 5", "1 2 5", "1 2 1", "1 2 -0.5", "1 2 -0.246", "1 2 -2", "1 2 -1.746", "1 2 -3",
      "1 2 1"}},
    {"BoringFeedsOut",
     kDrill + "G98 G85 X1 Y2 Z-3 R1\nG89 X4 P1\n",
     {"0 0 5", "1 2 5", "1 2 1", "1 2 -3", "1 2 1", "1 2 5", "4 2 5", "4 2 1", "4 2 -3", "4 2 5"}},
    {"IncrementalRepeats",
     kDrill + "G91 G99 G81 X2 Y1 Z-4 R-3 L3\n",
     {"0 0 5", "2 1 5", "2 1 2", "2 1 -2", "2 1 2", "4 2 2", "4 2 -2", "4 2 2", "6 3 2", "6 3 -2",
      "6 3 2"}},
    {"StickyWordsTakeTheNewUnits",
     "G0 X0 Y0 Z0\nG81 Z-1 R2 X1\nG20 X1\n",
     {"0 0 0", "0 0 2", "1 0 2", "1 0 -1", "1 0 2", "1 0 50.8", "25.4 0 50.8", "25.4 0 -25.4",
      "25.4 0 50.8"}},
    {"BelowRGoesUpFirst",
     "G0 X0 Y0 Z-5\nG81 X1 Z-3 R1\n",
     {"0 0 -5", "0 0 1", "1 0 1", "1 0 -3", "1 0 1"}},
    {"WithoutRNotFollowed",
     kDrill + "G81 X1 Z-3\nG83 X1 Z-3 R1\nG18 G81 X1 Z-3 R1\nG87 X1\n",
     {"0 0 5"},
     {"2: warning: 4 lines of motion that is not followed (canned cycles G73-G89, NURBS G5.2, "
      "threads G33/G76, arcs with turns P) skipped"}},
};
INSTANTIATE_TEST_SUITE_P(Cycles, MachineLanguage, ::testing::ValuesIn(kCycles),
                         [](const auto& info) { return std::string(info.param.name); });

// Offsets add up: with the system at X10, G92 X0 given at 11 adds 1, so X1 goes to 10+1+1 = 12,
// and to 11 once G92.1 clears it. P0 means the system in force, and its X1 is in inches too:
// 25.4+25.4 = 50.8. G10 L20 works backwards from the position: at 5, X0 makes the offset 5, so X1
// goes to 6. Only a system without a set offset is warned of; writing #5261 counts as setting G56.
const LanguageCase kOffsets[] = {
    // Each checked against LinuxCNC 2.9's rs274 (whose parameters hold inches: ours hold the
    // robot's millimetres, as a metric machine's do).
    {"G10L2SetsASystemThatG55Selects",
     kStart + "G10 L2 P2 X10 Y20\nG55 G0 X1 Y1\nG0 X#5241 Y#5242\nG54 X1\n",
     {"0 0 0", "11 21 0", "20 40 0", "1 40 0"}},
    {"G10L20MakesThePositionTheValuesGiven",
     "G0 X5 Y0 Z0\nG10 L20 P1 X0\nG0 X1\n",
     {"5 0 0", "6 0 0"}},
    {"G10OfTheSystemInForceAppliesAtOnceInItsUnits",
     "G20 G0 X0 Y0 Z0\nG10 L2 P0 X1\nG0 X1\n",
     {"0 0 0", "50.8 0 0"}},
    {"G52IsALocalOffset", kStart + "G52 X10\nG0 X1\nG52 X0\nG0 X2\n", {"0 0 0", "11 0 0", "2 0 0"}},
    {"G92_2SuspendsAndG92_3Restores",
     "G0 X5 Y0 Z0\nG92 X0\nG92.2\nG0 X1\nG92.3\nG0 X1\n",
     {"5 0 0", "1 0 0", "6 0 0"}},
    {"G92AddsToTheSystem",
     kStart + "G10 L2 P1 X10\nG0 X1\nG92 X0\nG0 X1\nG92.1\nG0 X1\n",
     {"0 0 0", "11 0 0", "12 0 0", "11 0 0"}},
    {"ASystemSetByItsParameters", kStart + "#5261=3\nG56 G0 X1\n", {"0 0 0", "4 0 0"}},
    {"ASystemNeverSetIsAtZeroAndTold",
     kStart + "G57 G0 X2\nG59.3 X3\nG54 X4\n",
     {"0 0 0", "2 0 0", "3 0 0", "4 0 0"},
     {"2: warning: 2 lines selecting a coordinate system (G55-G59.3) whose offset the program "
      "does not set: its offset is kept on the machine, not in the file; coordinates are taken "
      "in it as if it were 0"}},
    {"TheSystemInForceIsKnown",
     kStart + "G56\nG0 X#5220\n",
     {"0 0 0", "3 0 0"},
     {"2: warning: 1 line selecting a coordinate system (G55-G59.3) whose offset the program "
      "does not set: its offset is kept on the machine, not in the file; coordinates are taken "
      "in it as if it were 0"}},
    // Checked against LinuxCNC 2.9's rs274. The tool stays where it is when G55 turns the
    // frame: at (-0.866025, 0.5) in it, so that X1 goes to (1, 0.5), turned by 30 degrees and
    // shifted by (1, 0).
    {"ARotationTurnsTheSystem",
     kStart + "G10 L2 P2 X1 R30\nG55 G0 X1\n",
     {"0 0 0", "1.616025404 0.933012702 0"}},
    // G92 turns with the program's coordinates: (0, 0) is (4, -1) turned by 30 degrees.
    {"G92TurnsWithTheProgram",
     kStart + "G10 L2 P1 R30\nG0 X5 Y0\nG92 X1 Y1\nG0 X0 Y0\n",
     {"0 0 0", "4.330127019 2.5 0", "3.964101615 1.133974596 0"}},
    // At (7.330127, 6.5) on the machine: the offset that makes it (1, 1) in a frame turned by
    // 30 degrees is (6.964102, 5.133975); G10 L20 with R is refused.
    {"G10L20InATurnedSystem",
     kStart + "G10 L2 P1 X3 Y4 R30\nG0 X5 Y0\nG10 L20 P1 X1 Y1\nG0 X0 Y0\n"
              "G10 L20 P1 X0 R10\nG0 X0 Y0\n",
     {"0 0 0", "7.330127019 6.5 0", "6.964101615 5.133974596 0", "6.964101615 5.133974596 0"},
     {"6: warning: 1 line with G10 L20 and a rotation R skipped: a machine refuses them"}},
    // The stored position is the machine's; the axes that stay are the turned frame's.
    {"HomeInATurnedSystemIsNotFollowed",
     kStart + "G28.1\nG10 L2 P1 R30\nG0 X1\nG28 X0\n",
     {"0 0 0", "0.866025404 0.5 0"},
     {"5: warning: 1 move to a position not known here (G28, G30, G31, G38, G53) skipped; later "
      "relative moves start from the last known position"}},
    {"G53StaysSkipped",
     kStart + "G10 L2 P1 Z5\nG0 Z1\nG53 G0 Z0\nG0 X1\n",
     {"0 0 0", "0 0 6", "1 0 6"},
     {"4: warning: 1 move to a position not known here (G28, G30, G31, G38, G53) skipped; later "
      "relative moves start from the last known position"}},
};
INSTANTIATE_TEST_SUITE_P(Offsets, MachineLanguage, ::testing::ValuesIn(kOffsets),
                         [](const auto& info) { return std::string(info.param.name); });

// G28 with words makes two rows: X7 first, then only X goes on to its stored 1, giving "7 5 5" and
// "1 5 5". Without words it takes the three axes home in one row. If a needed axis was never
// stored, the whole move is dropped, its first half included: after G28 X0 and G30 the tool is
// still at "1 2 3", and X4 gives "4 2 3".
const LanguageCase kStoredPositions[] = {
    // Each checked against LinuxCNC 2.9's rs274.
    {"G28GoesThroughItsWordsToTheStoredAxes",
     "G0 X1 Y2 Z3\nG28.1\nG0 X5 Y5 Z5\nG28 X7\nG28\n",
     {"1 2 3", "5 5 5", "7 5 5", "1 5 5", "1 2 3"}},
    {"G30IsStoredInTheMachinesFrame",
     "G0 X1 Y2 Z3\nG10 L2 P1 X10\nG30.1\nG0 X5 Y5 Z5\nG91 G30 Z1\n",
     {"1 2 3", "15 5 5", "15 5 6", "15 5 3"}},
    {"AStoredAxisSetByItsParameter",
     "G0 X1 Y2 Z3\n#5163=-1\nG28 Z0\n",
     {"1 2 3", "1 2 0", "1 2 -1"}},
    {"AnAxisNeverStoredIsNotKnown",
     "G0 X1 Y2 Z3\n#5163=-1\nG28 X0\nG30\nG0 X4\n",
     {"1 2 3", "4 2 3"},
     {"3: warning: 2 moves to a position not known here (G28, G30, G31, G38, G53) skipped; later "
      "relative moves start from the last known position"}},
};
INSTANTIATE_TEST_SUITE_P(StoredPositions, MachineLanguage, ::testing::ValuesIn(kStoredPositions),
                         [](const auto& info) { return std::string(info.param.name); });

// A word left out keeps its present value: from (0, 2), ^0 keeps the radius 2 and gives (2, 0). In
// the refused case the plane that counts is the one in force before the line. So "G18 G0 @1 ^90"
// still moves, to (0, 1), while "G17 G0 @2" is refused although it names G17; that G17 holds for
// the next line, whose @2 keeps the angle 90 and gives (0, 2). A radius alone is refused at the
// origin, where there is no angle to keep.
const LanguageCase kPolar[] = {
    // Each checked against LinuxCNC 2.9's rs274: "@" the radius, "^" the angle about the
    // program's origin; in G91 each adds to the position's own.
    {"RadiusAndAngle",
     "G0 X1 Y0 Z0\nG0 @2 ^90\nG0 ^0\nG0 @3\nG91 G0 @1 ^90\nG0 ^0\nG0 @1\n",
     {"1 0 0", "0 2 0", "2 0 0", "3 0 0", "0 4 0", "0 4 0", "0 5 0"}},
    {"AboutTheProgramsOrigin", "G10 L2 P1 X10\nG0 X0 Y0 Z0\nG0 @2 ^90 Z1\n", {"10 0 0", "10 2 1"}},
    {"InExpressions",
     "#1=30\nG0 @[2*2] ^[#1*3] Z0\n",
     {"0 4 0"},
     {"2: warning: 1 move written before X, Y and Z had each been given; the axes not given "
      "yet are counted from 0"}},
    {"ABoltCircleOfRepeats",
     "G0 X1.5 Y0 Z0\nG91 G81 R.1 Z-.5 ^90 L4 F10\n",
     {"1.5 0 0", "1.5 0 0.1", "0 1.5 0.1", "0 1.5 -0.4", "0 1.5 0.1", "-1.5 0 0.1", "-1.5 0 -0.4",
      "-1.5 0 0.1", "0 -1.5 0.1", "0 -1.5 -0.4", "0 -1.5 0.1", "1.5 0 0.1", "1.5 0 -0.4",
      "1.5 0 0.1"}},
    {"RefusedBesideXOrOutsideXY",
     kStart + "G0 @2 X1\nG0 @1\nG18 G0 @1 ^90\nG19 G0 @2 ^90\nG17 G0 @2\nG0 @2\n",
     {"0 0 0", "0 1 0", "0 2 0"},
     {"2: warning: 4 lines with polar coordinates (@, ^) beside X or Y, with another plane "
      "than G17 in force, or a radius without an angle at the origin, skipped: a machine "
      "refuses them"}},
    // Not polar, but where a cycle in G91 begins: R is counted from the height the cycle
    // began at, not from the line's.
    {"G91CycleCountsRFromWhereTheCycleBegan",
     kStart + "G81 X1 R.1 Z-.5 F60\nG91 G81 X1 R.1 Z-.5 L2\n",
     {"0 0 0", "0 0 0.1", "1 0 0.1", "1 0 -0.5", "1 0 0.1", "2 0 0.1", "2 0 -0.4", "2 0 0.1",
      "3 0 0.1", "3 0 -0.4", "3 0 0.1"}},
};
INSTANTIATE_TEST_SUITE_P(Polar, MachineLanguage, ::testing::ValuesIn(kPolar),
                         [](const auto& info) { return std::string(info.param.name); });

// A quadratic cut into n chords strays from them by d/(4n²), where d is its second difference. For
// d = 0.2, two chords stray by 0.0125, over the 0.01 allowed, and three by 0.0056. For d = 2.54,
// seven stray by 0.013 and eight by 0.0099. P and Q count from the end point: P-0.5 Q0.1 with the
// end (2, 0) gives the control point (1.5, 0.1). Among the refused lines, Z0 and A0 count as given
// although they are zero.
const LanguageCase kSplines[] = {
    // Each checked against LinuxCNC 2.9's rs274 (which takes the same lines, ends where they
    // end and refuses the same ones) and worked out by hand: a quadratic curve from (0, 0) by
    // (1, 0.1) to (2, 0) runs x = 2t, y = 0.2t(1 - t); its second difference, 0.2, asks for 3
    // chords at 0.01 mm.
    {"Quadratic",
     kStart + "G1 F60\nG5.1 X2 Y0 I1 J0.1\n",
     {"0 0 0", "0.666666667 0.044444444 0", "1.333333333 0.044444444 0", "2 0 0"}},
    // 25.4 mm by (12.7, 1.27): y = 2.54t(1 - t), 8 chords.
    {"QuadraticInchesAndG91",
     "G20 " + kStart + "G91 G1 F60\nG5.1 X1 Y0 I0.5 J0.05\n",
     {"0 0 0", "3.175 0.2778125 0", "6.35 0.47625 0", "9.525 0.5953125 0", "12.7 0.635 0",
      "15.875 0.5953125 0", "19.05 0.47625 0", "22.225 0.2778125 0", "25.4 0 0"}},
    // The second G5 starts its curve where the first ends it, mirrored: I, J = -P, -Q.
    {"CubicGoesOnWithoutABend",
     kStart + "G1 F60\nG5 X2 Y0 I0.5 J0.1 P-0.5 Q0.1\nG5 X4 Y0 P-0.5 Q-0.1\n",
     // (0, 0) (0.5, 0.1) (1.5, 0.1) (2, 0): at t = 1/7, x = 83/343, y = 0.3 t (1 - t).
     {"0 0 0", "0.241982507 0.036734694 0", "0.527696793 0.06122449 0", "0.839650146 0.073469388 0",
      "1.160349854 0.073469388 0", "1.472303207 0.06122449 0", "1.758017493 0.036734694 0", "2 0 0",
      "2.241982507 -0.036734694 0", "2.527696793 -0.06122449 0", "2.839650146 -0.073469388 0",
      "3.160349854 -0.073469388 0", "3.472303207 -0.06122449 0", "3.758017493 -0.036734694 0",
      "4 0 0"}},
    // A G5 first without I and J starts towards its first control point at the start.
    {"CubicWithoutIAndJ",
     kStart + "G1 F60\nG5 X1 Y0 P-0.3 Q0.1\n",
     {"0 0 0", "0.030664063 0.004101563 0", "0.1140625 0.0140625 0", "0.237304688 0.026367188 0",
      "0.3875 0.0375 0", "0.551757813 0.043945313 0", "0.7171875 0.0421875 0",
      "0.870898438 0.028710938 0", "1 0 0"}},
    // G5 and G5.1 leave no motion mode in force (LinuxCNC refuses the next line's axis words).
    {"NotModal",
     kStart + "G1 F60\nG5.1 X2 Y0 I1 J0.1\nX5\n",
     {"0 0 0", "0.666666667 0.044444444 0", "1.333333333 0.044444444 0", "2 0 0"},
     {"4: warning: 1 line with coordinates but no motion mode in force (before any G0-G3, or "
      "after G80) skipped"}},
    {"Refused",
     kStart + "G1 F60\nG18 G5.1 X1 Z1 I1 J1\nG17 G5.1 X1 Y1 Z0 I1 J1\nG5.1 X1 Y1 I1\n"
              "G5.1 I1 J1\nG5 X1 Y1 I1 P1 Q1\nG5 X1 Y1 P1\nG5.1 X1 Y1 I1 J1 A0\n",
     {"0 0 0"},
     {"3: warning: 7 lines with splines (G5, G5.1) outside the XY plane, with a Z, A, B or C "
      "word, without X or Y, or without their I and J (G5.1) or P and Q (G5), skipped: a "
      "machine refuses them"}},
};
INSTANTIATE_TEST_SUITE_P(Splines, MachineLanguage, ::testing::ValuesIn(kSplines),
                         [](const auto& info) { return std::string(info.param.name); });

// The curve, worked out here on its own: every point of it lies within the arc tolerance of the
// rows that stand in for it.
TEST(MachineSplines, RowsStayWithinTheArcTolerance) {
    // The control points are absolute, while I, J count from the start and P, Q from the end: P-3
    // Q8 with the end (10, 0) is (7, 8).
    struct Curve {
        const char* gcode;
        std::array<std::array<double, 2>, 4> points;  // of a cubic curve (a quadratic raised)
    };
    // Raising a quadratic moves each end two thirds of the way to the middle point: from (4, 1)
    // towards (2, 9) that is (4-4/3, 1+16/3) = (8/3, 19/3).
    const Curve curves[] = {
        {"G5 X10 Y0 I3 J8 P-3 Q8", {{{0, 0}, {3, 8}, {7, 8}, {10, 0}}}},
        {"G5 X10 Y0 I12 J5 P12 Q-5", {{{0, 0}, {12, 5}, {22, -5}, {10, 0}}}},
        // A quadratic curve of (0, 0), (2, 9), (4, 1) as a cubic one: (0, 0), (4/3, 6),
        // (8/3, 19/3), (4, 1).
        {"G5.1 X4 Y1 I2 J9", {{{0, 0}, {4.0 / 3, 6}, {8.0 / 3, 19.0 / 3}, {4, 1}}}},
    };
    // Takes the numeric position, not the text, so the rounding of the text does not enter the
    // measured distance. The position is dereferenced unchecked, so each row must carry one.
    struct Sink final : MoveSink {
        std::vector<std::array<double, 2>> points;
        void AddMove(const Move& move, std::size_t) override {
            points.push_back({(*move.position)[0], (*move.position)[1]});
        }
    };
    // Two tolerances, because a fixed number of chords could satisfy one of them by chance; the
    // rows must follow the setting.
    for (const double tolerance : {0.01, 0.001})
        for (const Curve& curve : curves) {
            Sink sink;
            ReadAsMachine(kStart + "G1 F60\n" + curve.gcode + "\n", "100", "40",
                          {.machine = true, .arcTolerance = tolerance}, sink, nullptr);
            // The start line alone gives one row. No notes are collected here, so this check is
            // what shows a curve that was refused, before the loops below search for chords.
            ASSERT_GE(sink.points.size(), 3u) << curve.gcode;
            const auto& p = curve.points;
            double farthest = 0;
            for (int i = 0; i <= 2000; ++i) {
                const double t = i / 2000.0, u = 1 - t;
                const double x = u * u * u * p[0][0] + 3 * u * u * t * p[1][0] +
                                 3 * u * t * t * p[2][0] + t * t * t * p[3][0];
                const double y = u * u * u * p[0][1] + 3 * u * u * t * p[1][1] +
                                 3 * u * t * t * p[2][1] + t * t * t * p[3][1];
                // The distance is taken to the nearest of all chords, not to the one with the same
                // t, since only the shape matters and not where the rows divide it.
                double nearest = 1e9;
                for (std::size_t k = 1; k < sink.points.size(); ++k) {
                    const auto& a = sink.points[k - 1];
                    const auto& b = sink.points[k];
                    const double dx = b[0] - a[0], dy = b[1] - a[1];
                    // This is the squared length, which makes the division below give a fraction
                    // of the chord. The clamp keeps the foot on the chord: for (5, 1) against (0,
                    // 0)-(4, 0) the fraction 20/16 becomes 1, and the distance is taken to the end
                    // (4, 0). Two equal rows would otherwise divide by zero.
                    const double length = dx * dx + dy * dy;
                    const double along =
                        length > 0
                            ? std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / length, 0.0, 1.0)
                            : 0.0;
                    nearest =
                        std::min(nearest, std::hypot(x - a[0] - along * dx, y - a[1] - along * dy));
                }
                farthest = std::max(farthest, nearest);
            }
            // The error falls with the square of the number of chords, so the lower bound of an
            // eighth leaves room for nearly three times as many rows as needed.
            EXPECT_LE(farthest, tolerance) << curve.gcode;
            // Not far more rows than the tolerance asks for.
            EXPECT_GE(farthest, tolerance / 8) << curve.gcode;
            // An exact comparison: the last row must be the programmed end itself, without the
            // rounding of a point worked out on the curve.
            EXPECT_EQ(sink.points.back(), p[3]) << curve.gcode;
        }
}

// A spline's E is shared among its rows by their lengths, as an arc's.
TEST(MachineSplines, ShareTheirExtrusionByLength) {
    struct Sink final : MoveSink {
        std::vector<std::array<double, 2>> points;
        // What each row has fed since the start, not its own share: M83 makes the program's E
        // relative, yet the rows are expected to rise to 3.
        std::vector<double> fed;
        void AddMove(const Move& move, std::size_t) override {
            points.push_back({(*move.position)[0], (*move.position)[1]});
            fed.push_back(std::stod(std::string(move.extrusion)));
        }
    };
    Sink sink;
    ReadAsMachine("G21 M83 G0 X0 Y0 Z0\nG1 F60\nG5.1 X2 Y0 I1 J0.1 E3\n", "100", "40",
                  {.machine = true, .extrusion = true}, sink, nullptr);
    // The start and three chords, as in the Quadratic case; the indexing below relies on rows
    // being there.
    ASSERT_EQ(sink.points.size(), 4u);
    double total = 0;
    std::vector<double> along = {0};
    for (std::size_t i = 1; i < sink.points.size(); ++i) {
        total += std::hypot(sink.points[i][0] - sink.points[i - 1][0],
                            sink.points[i][1] - sink.points[i - 1][1]);
        along.push_back(total);
    }
    // The outer chords are a little longer (0.66815 against 0.66667), so the rows are due 1.0007
    // and 1.9993. Equal shares would give 1 and 2, off by 0.0007, which the limit of 0.0005 is
    // just tight enough to refuse.
    for (std::size_t i = 0; i < sink.points.size(); ++i)
        EXPECT_NEAR(sink.fed[i], 3 * along[i] / total, 0.0005) << i;
    // The last row must reach the programmed E exactly, so that rounding in the shares does not
    // add up over many splines.
    EXPECT_EQ(sink.fed.back(), 3);
}

}  // namespace
}  // namespace gcode2xml
