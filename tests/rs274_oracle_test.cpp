// LinuxCNC's own interpreter as the oracle of the machine reading: `rs274 -g` prints the motion
// it makes of a program (STRAIGHT_TRAVERSE, STRAIGHT_FEED, ARC_FEED, with the offsets and units
// it sets), and the machine reading must give the same end points, in mm, after the G5x and G92
// offsets and the rotation, as LinuxCNC applies them (without the tool length offset, which a
// robot's tool frame already holds). An arc may add chords before its end point. rs274 prints a
// spline (G5, G5.1) as NURBS_FEED without its points: there ours must make the moves of one line,
// whose end the next move starts from (the hand-checked cases check the curve's points). The
// programs are LinuxCNC's examples and the corpus beside the repository; a program not followed
// point for point must at least be warned of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/gcode_file.h"
#include "core/gcode/machine_reader.h"
#include "core/gcode/translation_notes.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExamples = "/usr/share/linuxcnc/ncfiles";

// How many of the programs in which rs274 moves the reading follows point for point: it may
// only grow.
constexpr std::size_t kFollowedAtLeast = 41;

std::string Rs274() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (fs::exists(fs::path(folder) / "rs274")) return (fs::path(folder) / "rs274").string();
    return {};
}

// A tool table of tools 1 to 99, each 1/8 inch across and of no length: tool changes and cutter
// compensation ask for their tools in it.
std::string ToolTable() {
    static const testing::TempDir folder;
    const std::string path = folder / "tools.tbl";
    if (!fs::exists(path)) {
        std::ostringstream table;
        for (int tool = 1; tool < 100; ++tool)
            table << 'T' << tool << " P" << tool << " D0.125 Z0\n";
        testing::WriteFile(path, table.str());
    }
    return path;
}

struct Point {
    double x = 0, y = 0, z = 0;
    bool arc = false;
    std::size_t line = 0;  // ours: the G-code line
    // rs274's: the tolerance of G64 P (its naive CAM detector) in force, in mm, within which it
    // leaves out straight feeds whose points lie on a line.
    double naive = 0;
    // rs274's: how far its point may be from the exact one, in mm, by its rounding to 4 decimals
    // (of the point and of each offset; more when rotated). Ours: exact.
    double tolerance = 1e-9;
    bool curve = false;  // rs274's NURBS_FEED: its end point not printed
};

std::vector<std::string> Programs() {
    std::vector<std::string> paths;
    if (fs::exists(kExamples))
        for (const auto& entry : fs::recursive_directory_iterator(kExamples))
            if (entry.path().extension() == ".ngc") paths.push_back(entry.path().string());
    if (fs::exists(GCODE2XML_CORPUS))
        for (const auto& entry : fs::directory_iterator(GCODE2XML_CORPUS))
            if (entry.path().extension() != ".tsv") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) paths.push_back("(none)");
    return paths;
}

std::vector<double> Arguments(const std::string& line, std::size_t open) {
    std::vector<double> values;
    std::string inside = line.substr(open + 1, line.rfind(')') - open - 1);
    std::replace(inside.begin(), inside.end(), ',', ' ');
    std::stringstream words(inside);
    for (double value; words >> value;) values.push_back(value);
    return values;
}

// Whether `a` is `b`, within b's tolerance.
bool Near(const Point& a, const Point& b) {
    return std::abs(a.x - b.x) <= b.tolerance && std::abs(a.y - b.y) <= b.tolerance &&
           std::abs(a.z - b.z) <= b.tolerance;
}

// A straight move to where the last one went is no move of X, Y and Z (rs274's of other axes
// only, ours of a line given twice): left out on both sides. A whole circle ends where it began.
void AddPoint(std::vector<Point>& points, const Point& point) {
    if (points.empty() || point.arc || !Near(points.back(), point)) points.push_back(point);
}

// The end points of rs274's motion, in mm in the machine's frame.
std::vector<Point> OracleMoves(const std::string& rs274, const std::string& path) {
    // One rs274 at a time, whatever runs the tests side by side: two at once share LinuxCNC's
    // state and crash (a bus error) or lose their settings ("Bad character 'w' used"),
    // seen in 8 of 30 runs at once. Two minutes each: a loaded machine is slow over a program
    // that loops.
    static const std::string lock = (fs::temp_directory_path() / "gcode2xml-rs274.lock").string();
    const std::vector<std::string> args = {lock,        "/usr/bin/timeout",
                                           "120",       rs274,
                                           "-g",        "-t",
                                           ToolTable(), fs::path(path).filename().string()};
    const testing::ProcessResult run =
        testing::RunProcess("/usr/bin/flock", args, fs::path(path).parent_path().string());
    // Both start at the machine's zero: a first move to it moves nothing.
    std::vector<Point> points = {Point{}};
    double scale = 1, rotation = 0, naive = 0;
    double g5x[3] = {0, 0, 0}, g92[3] = {0, 0, 0};
    int plane = 0;
    std::stringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        const auto at = [&](const char* call) {
            const std::size_t i = line.find(call);
            return i == std::string::npos ? i : line.find('(', i);
        };
        std::size_t open;
        if (line.find("USE_LENGTH_UNITS(CANON_UNITS_INCHES)") != std::string::npos) {
            scale = 25.4;
        } else if (line.find("USE_LENGTH_UNITS(CANON_UNITS_MM)") != std::string::npos) {
            scale = 1;
        } else if (line.find("USE_LENGTH_UNITS(CANON_UNITS_CM)") != std::string::npos) {
            scale = 10;
        } else if (line.find("SELECT_PLANE(CANON_PLANE_") != std::string::npos) {
            plane = line.find("PLANE_XZ") != std::string::npos   ? 1
                    : line.find("PLANE_YZ") != std::string::npos ? 2
                                                                 : 0;
        } else if ((open = at("SET_NAIVECAM_TOLERANCE")) != std::string::npos) {
            naive = Arguments(line, open).at(0) * scale;
        } else if (line.find("SET_MOTION_CONTROL_MODE(CANON_EXACT") != std::string::npos) {
            naive = 0;
        } else if ((open = at("SET_XY_ROTATION")) != std::string::npos) {
            rotation = Arguments(line, open).at(0);
        } else if ((open = at("SET_G5X_OFFSET")) != std::string::npos) {
            const std::vector<double> v = Arguments(line, open);
            for (int i = 0; i < 3; ++i) g5x[i] = v.at(static_cast<std::size_t>(i) + 1) * scale;
        } else if ((open = at("SET_G92_OFFSET")) != std::string::npos) {
            const std::vector<double> v = Arguments(line, open);
            for (int i = 0; i < 3; ++i) g92[i] = v.at(static_cast<std::size_t>(i)) * scale;
        } else if (line.find("NURBS_FEED(") != std::string::npos) {
            // Not a number: near no point, so that no move beside it is left out as the same.
            const double unknown = std::numeric_limits<double>::quiet_NaN();
            points.push_back({unknown, unknown, unknown, false, 0, 0, 1e-9, true});
        } else if ((open = at("STRAIGHT_TRAVERSE")) != std::string::npos ||
                   (open = at("STRAIGHT_FEED")) != std::string::npos ||
                   (open = at("STRAIGHT_PROBE")) != std::string::npos ||
                   (open = at("RIGID_TAP")) != std::string::npos ||
                   (open = at("ARC_FEED")) != std::string::npos) {
            const std::vector<double> v = Arguments(line, open);
            double p[3] = {v.at(0), v.at(1), v.at(2)};
            // An arc of no radius (a compensated tool as wide as the hole) moves along its axis
            // alone: no arc.
            const bool arc = line.find("ARC_FEED") != std::string::npos &&
                             std::hypot(v.at(0) - v.at(2), v.at(1) - v.at(3)) * scale > 1e-6;
            if (line.find("ARC_FEED") != std::string::npos) {
                // ARC_FEED(first end, second end, centre, centre, turns, axis end, ...).
                static constexpr int kFirst[3] = {0, 2, 1}, kSecond[3] = {1, 0, 2},
                                     kAxis[3] = {2, 1, 0};
                p[kFirst[plane]] = v.at(0);
                p[kSecond[plane]] = v.at(1);
                p[kAxis[plane]] = v.at(5);
            }
            for (double& value : p) value *= scale;
            const double turn = rotation * std::numbers::pi / 180;
            const double tolerance = 0.5e-4 * scale *
                                         (1 + (g5x[0] || g5x[1] || g5x[2] ? 1 : 0) +
                                          (g92[0] || g92[1] || g92[2] ? 1 : 0)) *
                                         (rotation != 0 ? 1.5 : 1) +
                                     1e-6;
            // LinuxCNC turns the program's point with G92's offset, then adds the system's.
            const double px = p[0] + g92[0], py = p[1] + g92[1];
            const double x = px * std::cos(turn) - py * std::sin(turn);
            const double y = px * std::sin(turn) + py * std::cos(turn);
            AddPoint(points, {x + g5x[0], y + g5x[1], p[2] + g5x[2] + g92[2], arc, 0,
                              arc ? 0 : naive, tolerance});
        }
    }
    points.erase(points.begin());
    return points;
}

struct Sink final : MoveSink {
    std::vector<Point> points = {Point{}};
    void AddMove(const Move& move, std::size_t line) override {
        AddPoint(points,
                 {(*move.position)[0], (*move.position)[1], (*move.position)[2], false, line});
    }
};

// How far `p` lies from the segment from `a` to `b`.
double Distance(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double length = dx * dx + dy * dy + dz * dz;
    const double t =
        length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / length,
                                0.0, 1.0)
                   : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy, p.z - a.z - t * dz);
}

std::string Text(const Point& p) {
    std::ostringstream text;
    text << p.x << " " << p.y << " " << p.z;
    return text.str();
}

struct Comparison {
    bool moves = false;  // rs274 moves in the program
    bool followed = false;
    bool warned = false;
    std::string why;  // when not followed: the first difference
};

// Ours must be rs274's points in order; before an arc's end point, only chords of one line.
Comparison Compare(const std::string& rs274, const std::string& path) {
    Comparison result;
    std::vector<Point> oracle = OracleMoves(rs274, path);
    result.moves = !oracle.empty();
    const ReadResult file = ReadGCodeFile(path);
    if (file.error) {
        result.why = "cannot be read";
        return result;
    }
    Sink sink;
    TranslationNotes notes;
    // The tools of ToolTable(): 1/8 inch across.
    std::vector<CutterTool> tools;
    for (int tool = 1; tool < 100; ++tool) tools.push_back({tool, 3.175, 0});
    ReadAsMachine(
        file.bytes, "100", "40",
        {.machine = true, .folder = fs::path(path).parent_path().string(), .tools = &tools}, sink,
        &notes);
    result.warned = HasWarnings(notes);
    sink.points.erase(sink.points.begin());
    std::size_t ours = 0;
    for (std::size_t i = 0; i < oracle.size(); ++i) {
        const std::size_t from = ours;
        if (oracle[i].curve) {
            if (ours == sink.points.size()) {
                result.why = "rs274's move " + std::to_string(i + 1) + " of " +
                             std::to_string(oracle.size()) + ", a spline, ours ended after " +
                             std::to_string(sink.points.size());
                return result;
            }
            // The curve's moves are ours of one line; the next move starts from the last.
            while (ours + 1 < sink.points.size() &&
                   sink.points[ours + 1].line == sink.points[from].line)
                ++ours;
            const Point& end = sink.points[ours++];
            oracle[i] = {end.x, end.y, end.z, false, 0, 0, oracle[i].tolerance, true};
            // Straight moves to where the curve ends are no moves, as AddPoint leaves them out.
            while (i + 1 < oracle.size() && !oracle[i + 1].arc && !oracle[i + 1].curve &&
                   Near(oracle[i + 1], oracle[i]))
                oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            continue;
        }
        // What ours may make besides rs274's point: a point of two that rs274's 4 decimals make
        // one, an arc's chords, and feeds that G64 P leaves out as lying on the line.
        const auto passed = [&](const Point& point) {
            if (i > 0 && Near(point, oracle[i - 1])) return true;
            if (oracle[i].arc) return point.line == sink.points[from].line;
            return i > 0 && Distance(point, oracle[i - 1], oracle[i]) <=
                                oracle[i].naive + oracle[i].tolerance;
        };
        while (ours < sink.points.size() && !Near(sink.points[ours], oracle[i]) &&
               passed(sink.points[ours]))
            ++ours;
        if (ours == sink.points.size() || !Near(sink.points[ours], oracle[i])) {
            result.why = "rs274's move " + std::to_string(i + 1) + " of " +
                         std::to_string(oracle.size()) + " to " + Text(oracle[i]) +
                         (from < sink.points.size()
                              ? ", ours to " + Text(sink.points[from]) + " (line " +
                                    std::to_string(sink.points[from].line) + ")"
                              : ", ours ended after " + std::to_string(sink.points.size()));
            return result;
        }
        ++ours;
    }
    if (ours != sink.points.size()) {
        result.why = "ours goes on after rs274's last move, at line " +
                     std::to_string(sink.points[ours].line);
        return result;
    }
    result.followed = true;
    return result;
}

std::string Name(const std::string& path) {
    const std::string examples = std::string(kExamples) + "/";
    return path.starts_with(examples) ? path.substr(examples.size())
                                      : fs::path(path).filename().string();
}

class Rs274Oracle : public ::testing::TestWithParam<std::string> {};

// Never a silent difference: a program not followed point for point is warned of.
TEST_P(Rs274Oracle, FollowedOrWarned) {
    const std::string rs274 = Rs274();
    if (rs274.empty() || GetParam() == "(none)") GTEST_SKIP() << "rs274 (LinuxCNC) not installed";
    const Comparison result = Compare(rs274, GetParam());
    if (!result.moves || result.followed) return;
    EXPECT_TRUE(result.warned) << Name(GetParam()) << ": " << result.why;
}

INSTANTIATE_TEST_SUITE_P(Programs, Rs274Oracle, ::testing::ValuesIn(Programs()),
                         [](const auto& info) {
                             std::string name = Name(info.param);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Programs of our own, each of constructs whose every case LinuxCNC 2.9 takes (rotated
// coordinate systems, splines, subroutines in files of their own): each one followed point for
// point.
std::vector<std::string> OwnPrograms() {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(GCODE2XML_RS274_PROGRAMS))
        if (entry.path().extension() == ".ngc") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

class Rs274OwnPrograms : public ::testing::TestWithParam<std::string> {};

TEST_P(Rs274OwnPrograms, FollowedPointForPoint) {
    const std::string rs274 = Rs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 (LinuxCNC) not installed";
    const Comparison result = Compare(rs274, GetParam());
    EXPECT_TRUE(result.moves);
    EXPECT_TRUE(result.followed) << result.why;
}

INSTANTIATE_TEST_SUITE_P(Programs, Rs274OwnPrograms, ::testing::ValuesIn(OwnPrograms()),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

// The count of programs followed, with each one not followed and why.
TEST(Rs274OracleCount, FollowsAtLeastAsManyAsBefore) {
    const std::string rs274 = Rs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 (LinuxCNC) not installed";
    std::size_t moving = 0, followed = 0;
    std::string report;
    for (const std::string& path : Programs()) {
        if (path == "(none)") continue;
        const Comparison result = Compare(rs274, path);
        if (!result.moves) continue;
        ++moving;
        if (result.followed)
            ++followed;
        else
            report += "  " + Name(path) + ": " + result.why + "\n";
    }
    std::cout << "followed point for point: " << followed << " of " << moving
              << " programs in which rs274 moves\nnot followed:\n"
              << report;
    EXPECT_GE(followed, kFollowedAtLeast) << report;
}

}  // namespace
}  // namespace gcode2xml
