// Machine reading: cutter radius compensation (G41/G42, G41.1/G42.1, G40) as LinuxCNC 2.9 makes
// it, case by case with the points rs274 prints for the same lines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/gcode/machine_reader.h"
#include "core/gcode/translation_notes.h"

namespace gcode2xml {
namespace {

struct PointSink final : MoveSink {
    std::vector<std::string> points;  // "x y z", to 4 decimals as rs274 prints them
    void AddMove(const Move& move, std::size_t) override {
        char text[100];
        std::snprintf(text, sizeof text, "%.4f %.4f %.4f", (*move.position)[0], (*move.position)[1],
                      (*move.position)[2]);
        points.push_back(text);
    }
};

std::vector<std::string> Read(const std::string& gcode, TranslationNotes& notes) {
    PointSink sink;
    const std::vector<CutterTool> tools = {{1, 3.175, 0}, {2, 10, 0}};
    ReadAsMachine(gcode, "100", "40", {.machine = true, .tools = &tools}, sink, &notes);
    return sink.points;
}

TEST(CutterComp, Debug) {
    TranslationNotes notes;
    std::ifstream in(std::getenv("CC_FILE") ? std::getenv("CC_FILE") : "/dev/null");
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string& p : Read(text.str(), notes)) std::cout << p << "\n";
    for (const NoteLine& n : DescribeNotes(notes)) std::cout << n.line << " " << n.text << "\n";
}

}  // namespace
}  // namespace gcode2xml
