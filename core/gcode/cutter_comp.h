// Machine reading: cutter radius compensation (G41/G42, G41.1/G42.1, G40) as LinuxCNC 2.9 makes
// it. The tool's centre runs a radius to the left or right of the programmed path: each move's
// end is offset at right angles to it, a convex corner gets an arc about the programmed corner,
// and a concave one moves the end of the move before it back to where the two offset paths
// meet. So a move is known only once the next one is: the moves wait in a queue, as
// LinuxCNC's interpreter keeps them, and are handed on when the next move settles their end.
//
// Everything is in the plane's coordinates (a, b: X Y for G17, Z X for G18, as PlanarArc) and
// its third axis c, in mm.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gcode2xml::machine {

enum class CompSide { kOff, kLeft, kRight };

// A point in the plane's coordinates and its third axis, mm.
struct PlanePoint {
    double a = 0, b = 0, c = 0;
};

// A move the compensation hands on: straight (a feed or a traverse) or an arc about a centre.
struct CompMove {
    bool arc = false;
    bool rapid = false;
    double a = 0, b = 0, c = 0;  // the end
    double centreA = 0, centreB = 0;
    int turn = 0;  // an arc's: 1 counter-clockwise, -1 clockwise
    std::size_t line = 0;
    std::string velocity;  // the velocity in force when the move was read
};

// Why a move is refused, as LinuxCNC refuses it (it stops there; the reading skips the line).
enum class CompFault {
    kNone,
    kEntryTooShort,  // the first move is not longer than the tool radius
    kArcTooSmall,    // the tool does not fit inside the arc
    kGouging,        // a concave corner the tool cannot reach without gouging
};

class CutterCompensation {
public:
    // G41/G42: compensation on, on `side` with the tool `radius` (mm, 0 or more) and, in the
    // G18 plane, a lathe tool's orientation (0 and 9: none). `lathe`: the plane is G18's.
    void Start(CompSide side, double radius, int orientation, bool lathe);
    // On: G41/G42 in force (what LinuxCNC refuses then is refused).
    bool On() const { return side_ != CompSide::kOff; }
    // Moves go through the compensation: on with a radius above 0.
    bool Moving() const { return On() && radius_ > 0; }
    // Moves wait in the queue.
    bool Pending() const { return !queue_.empty(); }
    // The line of the first move that waits.
    std::size_t PendingLine() const { return queue_.empty() ? 0 : queue_.front().move.line; }

    // A straight move from the programmed point `from` (where the last move was programmed to
    // end) to the programmed point `to`; the moves made ready are added to `out`. Refused, it
    // changes nothing.
    CompFault Straight(bool rapid, const PlanePoint& from, const PlanePoint& to, std::size_t line,
                       const std::string& velocity, std::vector<CompMove>& out);
    // An arc (turn 1 counter-clockwise, -1 clockwise) about (centreA, centreB), programmed.
    CompFault Arc(int turn, const PlanePoint& from, double centreA, double centreB,
                  const PlanePoint& to, std::size_t line, const std::string& velocity,
                  std::vector<CompMove>& out);
    // G40: the last move ends where its offset path ends; compensation off.
    CompFault Stop(std::vector<CompMove>& out);
    // The program's end: the moves in the queue as they stand.
    void Finish(std::vector<CompMove>& out);

private:
    struct Queued {
        CompMove move;
        double dirA = 0, dirB = 0;  // a straight move's programmed direction
        double sweep = 0;           // an arc's programmed sweep, signed (0: it never moves)
    };

    // The end of every queued move moved to (a, b), then all handed on; refused when a move
    // would turn back or an arc grow (the tool would gouge).
    CompFault MoveEndAndFlush(double a, double b, std::vector<CompMove>& out);
    // Whether MoveEndAndFlush(a, b) would be refused.
    bool Gouges(double a, double b) const;
    void Flush(std::vector<CompMove>& out);
    // A lathe tool's point where the compensation places its centre.
    CompMove Shifted(CompMove move) const;
    void SetEndpoint(double a, double b);
    void Enqueue(const CompMove& move, double dirA, double dirB, double sweep);
    // A convex corner's arc about the programmed `corner`, the tool going round it to (a, b).
    void EnqueueCornerArc(double a, double b, double c, const PlanePoint& corner, std::size_t line,
                          const std::string& velocity);
    bool Inside(int turn) const;  // the tool runs inside an arc of that turn

    CompSide side_ = CompSide::kOff;
    double radius_ = 0;
    int orientation_ = 0;
    bool lathe_ = false;
    bool first_ = true;   // the next move is the entry move
    PlanePoint current_;  // the tool centre's point after the last move, before any lathe shift
    std::vector<Queued> queue_;
    double endpoint_[2] = {};  // where the first queued move starts
    bool endpointValid_ = false;
};

// The signed angle an arc of `turn` sweeps about (ca, cb) from (a1, b1) to (a2, b2): a whole
// turn when they are the same point.
double SweepOf(double a1, double b1, double ca, double cb, int turn, double a2, double b2);

}  // namespace gcode2xml::machine
