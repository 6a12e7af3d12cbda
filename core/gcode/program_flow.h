// Machine reading: a program's flow as LinuxCNC 2.9 runs it: O-word subroutines (sub, endsub,
// return, call), control blocks (if, elseif, else, endif; while, endwhile; do, while; repeat,
// endrepeat; break, continue), numbered and named, and Fanuc-style subprograms (M98 P L, an
// O-number block ending in M99). Bounded: it stops after a given number of blocks or calls nested
// deeper than kMaxCallDepth. Internal to the machine reading.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/gcode/expression.h"

namespace gcode2xml::machine {

inline constexpr std::size_t kMaxCallDepth = 10;  // LinuxCNC's subroutine levels

// What the flow tells the reading.
enum class FlowNote {
    kNotFollowed,      // an O line that cannot be read, or a block that does not close
    kNotDefined,       // a call of a subroutine or subprogram the file does not define
    kTooManyBlocks,    // more blocks run than the limit: the reading stops
    kTooDeep,          // calls nested deeper than kMaxCallDepth: the reading stops
    kNotWorkedOut,     // a condition or argument whose value cannot be worked out
    kNoValueHere,      // one that reads a running machine's value
    kWordsBesideCall,  // G, X, Y or Z words on an M98 or M99 line: not read
};

// The reading that the flow runs its lines through.
class FlowHost {
public:
    virtual ~FlowHost() = default;
    // Reads and executes the line of `index` (counted from 0), a line of words, telling what
    // happens on the program's line of `told` (its own, or for a line of a subroutine file the
    // call it runs under).
    virtual void ReadLine(std::size_t index, std::size_t told) = 0;
    // Whether the program has ended (M2, M30, the closing %) or the reading stopped.
    virtual bool Ended() const = 0;
    // Ends the program there (M99 in the main program).
    virtual void EndProgram() = 0;
    // On the program's line of `index`.
    virtual void Tell(FlowNote note, std::size_t index) = 0;
    // A subroutine called (by name or number) that the program does not define: the lines of its
    // file (NAME.ngc, as LinuxCNC looks for it), added by the host at the end of the program's
    // lines. Their first index, or none when there is no such file to read.
    virtual std::optional<std::size_t> AddSubroutineFile(std::string_view name) = 0;
};

// Whether the line's first word (after a block delete and a line number) is an O word.
bool StartsWithOWord(std::string_view line);

// Runs the program of `lines` from the line of `start` to its end, or until more than
// `blockLimit` blocks have run. The host may add lines to `lines` (AddSubroutineFile).
void RunProgram(const std::vector<std::string_view>& lines, std::size_t start,
                Parameters& parameters, FlowHost& host, std::size_t blockLimit);

}  // namespace gcode2xml::machine
