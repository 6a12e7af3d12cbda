// Machine reading: RS274NGC's parameters and expressions, as LinuxCNC reads them. A line that
// holds "#" or "[" is written again with each value worked out (X[1+2] becomes X3), its
// parameter settings kept aside to be made once the whole line has been read, as a machine
// makes them ("#3=6 G1 X#3" moves to the old #3). Internal to the machine reading.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gcode2xml::machine {

// The values of a program's parameters: numbered #1 to #5602, named #<name> (local to the
// subroutine that sets them) and #<_name> (global).
class Parameters {
public:
    static constexpr int kCount = 5603;

    Parameters() : numbered_(kCount, 0.0) {}

    double Numbered(int number) const { return numbered_[static_cast<std::size_t>(number)]; }
    void SetNumbered(int number, double value) {
        numbered_[static_cast<std::size_t>(number)] = value;
    }
    // LinuxCNC's predefined names that the reading keeps up to date, read when the program has
    // not set them: #<_x>, #<_y>, #<_z>, #<_metric>, #<_imperial>, #<_absolute>,
    // #<_incremental>.
    enum Predefined { kX, kY, kZ, kMetric, kImperial, kAbsolute, kIncremental, kPredefined };
    void SetPredefined(Predefined which, double value) {
        predefined_[static_cast<std::size_t>(which)] = value;
    }

    // A named parameter's value; false when it was never set.
    bool Named(const std::string& name, double& value) const;
    void SetNamed(const std::string& name, double value);
    // Whether the name is a global's (begins with "_").
    static bool IsGlobal(std::string_view name) { return name.starts_with('_'); }

    // A subroutine's call: its own #1 to #30 and local names, until its return.
    void Enter(const std::array<double, 30>& arguments);
    void Leave();
    std::size_t Depth() const { return frames_.size(); }

private:
    struct Frame {
        std::array<double, 30> numbered{};
        std::unordered_map<std::string, double> named;
    };
    std::vector<double> numbered_;
    std::array<double, kPredefined> predefined_{};
    std::unordered_map<std::string, double> globals_;
    std::unordered_map<std::string, double> locals_;  // of the main program
    std::vector<Frame> frames_;                       // the callers' #1 to #30 and locals
};

// Why a line's values could not be worked out.
enum class ExpressionFault {
    kNone,
    kNotWorkedOut,  // a named parameter not set, a number out of range, a division by zero, ...
    kNoValueHere,   // #<_hal[...]>, #<_ini[...]> and the other values of a running machine
};

// A parameter to set once the line has been read: a number, or else a name.
struct Assignment {
    int number = -1;
    std::string name;
    double value = 0;
};

// Reads a value where RS274NGC takes one, at text[i]: a number, a parameter, [expression] or a
// function, with a unary minus or plus before it. `text` is lowered and without blanks (see
// Normalise). On success i is past the value.
ExpressionFault ReadValue(std::string_view text, std::size_t& i, const Parameters& parameters,
                          double& value);

// The line lowered, its blanks and closed comments taken out (as LinuxCNC reads it); the text
// from an unclosed "(" or a ";" on is kept as it stands, for the reading to tell.
std::string Normalise(std::string_view line);
void Normalise(std::string_view line, std::string& text);

// Writes `line` (normalised) again into `out`, each value after a letter worked out, its
// settings taken out into `assignments`.
ExpressionFault WorkOut(std::string_view line, const Parameters& parameters, std::string& out,
                        std::vector<Assignment>& assignments);

// Writes `value` as a word's number: the shortest that reads back as it, without an exponent.
void AppendNumber(double value, std::string& out);

}  // namespace gcode2xml::machine
