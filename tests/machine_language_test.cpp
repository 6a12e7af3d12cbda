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

}  // namespace
}  // namespace gcode2xml
