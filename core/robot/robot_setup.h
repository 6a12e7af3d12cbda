// The robot setup: where a part lies in the robot's frame, how the tool points, how the robot
// blends and how fast it may go, what it reaches, and how its programs are written. A user keeps
// one small TOML file per robot and cell; the window and the command line read the same file.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gcode2xml {

using Point3 = std::array<double, 3>;

enum class FeedUnits { kAsIs, kPerMinute };
enum class Describe { kNone, kLine };
// The external axis a G-code's E is written to.
enum class ExtruderAxis { kE1 = 1, kE2 = 2, kE3 = 3 };

// A tool of the [tools] table: what cutter compensation (G41/G42) offsets the path by.
struct ToolSize {
    double diameter = 0;  // mm
    int orientation = 0;  // a lathe tool's, 1 to 9 as LinuxCNC numbers them; 0 for none
    bool operator==(const ToolSize&) const = default;
};

// The [tools] table, by tool number. Its members are defined out of line: a map inlined into
// every RobotSetup{...} makes GCC 12 warn, falsely, that it may be used uninitialized.
class ToolTable {
public:
    ToolTable();
    ~ToolTable();
    ToolTable(const ToolTable&);
    ToolTable(ToolTable&&) noexcept;
    ToolTable& operator=(const ToolTable&);
    ToolTable& operator=(ToolTable&&) noexcept;
    bool operator==(const ToolTable&) const;

    std::map<int, ToolSize> byNumber;
};

// Every key is optional; a setup without any writes every program as it would be without one.
struct RobotSetup {
    // [placement]: a G-code point (x, y, z) goes to (x cos r - y sin r + ox, x sin r + y cos r +
    // oy, z + oz), r the rotation about Z in degrees.
    std::optional<Point3> offset{};
    std::optional<double> rotateZ{};
    // [tool]: a, b, c of every move.
    std::optional<Point3> orientation{};
    // [motion]
    std::optional<double> smooth{};
    std::optional<double> maxVelocity{};      // mm/s, caps every vel
    std::optional<double> rapidVelocity{};    // mm/s, the vel of every G0 move
    std::optional<FeedUnits> feedUnits{};     // how the default reading takes F
    std::optional<double> tolerance{};        // mm a thinned path may leave the G-code's (0: none)
    std::optional<double> maxAcceleration{};  // mm/s^2 that acc = 100 stands for
    // [extruder]: E is written to `extruderAxis` as the filament fed, in mm, times `extruderScale`.
    std::optional<ExtruderAxis> extruderAxis{};
    std::optional<double> extruderScale{};
    // [workspace], in the robot's frame: a box and/or a ball about its origin.
    std::optional<Point3> min{};
    std::optional<Point3> max{};
    std::optional<double> reach{};
    // [output]
    std::optional<Describe> describe{};
    std::optional<std::size_t> maxMoves{};  // moves per program file
    // [tools]: by tool number, as G41/G42's D or T and M6 name them.
    ToolTable tools{};

    bool Places() const { return offset || rotateZ; }
    bool HasWorkspace() const { return min || max || reach; }
    bool HasExtruder() const { return extruderAxis || extruderScale; }
    // Whether the feed runs are thinned (motion.tolerance above 0).
    bool Thins() const { return tolerance && *tolerance > 0; }
    bool Empty() const;
    // Whether the point (in the robot's frame) lies inside every shape given, boundary included.
    bool Reaches(const Point3& point) const;
    // Where the G-code point goes in the robot's frame.
    Point3 Place(const Point3& point) const;
    // The placement worked out once, for many points.
    struct Turn {
        double cosine = 1;
        double sine = 0;
        Point3 shift{};
        Point3 operator()(const Point3& p) const {
            return {p[0] * cosine - p[1] * sine + shift[0], p[0] * sine + p[1] * cosine + shift[1],
                    p[2] + shift[2]};
        }
    };
    Turn Placing() const;

    bool operator==(const RobotSetup&) const = default;
};

struct SetupResult {
    RobotSetup setup;
    // "FILE:LINE: KEY: reason", or "--set KEY=VALUE: reason".
    std::optional<std::string> error{};
};

// Reads a setup from TOML text; `name` names it in errors. Each of `settings` ("KEY=VALUE", KEY
// as "table.key", VALUE a TOML value or else a bare word taken as a string) then replaces or adds
// that key.
SetupResult ReadRobotSetup(std::string_view text, std::string_view name,
                           const std::vector<std::string>& settings = {});
// The same from the file at `path` (read whole); an empty path reads only `settings`.
SetupResult LoadRobotSetup(const std::string& path, const std::vector<std::string>& settings = {});

// The setup as a TOML file that reads back as the same setup.
std::string WriteRobotSetup(const RobotSetup& setup);

// A number as the program writes what it works out: rounded to 0.000001, the shortest text that
// reads back as that, no exponent, never "-0". `out` needs kNumberChars bytes; returns the length.
inline constexpr std::size_t kNumberChars = 330;  // a double's digits, fixed
std::size_t FormatRounded(double value, char* out);
std::string FormatRounded(double value);

}  // namespace gcode2xml
