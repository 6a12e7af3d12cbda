/*
 * Keeps a program's parameter values through nested subroutine calls and turns a normalised line
 * into one whose expressions are plain numbers. WorkOut copies the line and hands the values it
 * meets to an Evaluator, a recursive reader that moves one shared index past what it has read and
 * gives up at the first fault. Binary operators are read inside brackets only, with a stack of
 * values and one of operators. The evaluator never changes Parameters: settings come back as a
 * list that the caller applies afterwards. Normalise has to run first, since the reader knows
 * lower-case letters only and skips no blanks.
 */
#include "core/gcode/expression.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace gcode2xml::machine {

// The table is searched before the predefined names, so a value the program has set wins over the
// one kept up to date by the reading. When nothing is found `value` stays as it was.
bool Parameters::Named(const std::string& name, double& value) const {
    // In the order of Parameters::Predefined, as the same index reads predefined_: "_metric" is
    // entry 3, kMetric.
    static constexpr std::string_view kPredefinedNames[kPredefined] = {
        "_x", "_y", "_z", "_metric", "_imperial", "_absolute", "_incremental"};
    const auto& table = IsGlobal(name) ? globals_ : locals_;
    const auto found = table.find(name);
    if (found != table.end()) {
        value = found->second;
        return true;
    }
    for (std::size_t i = 0; i < kPredefined; ++i)
        if (name == kPredefinedNames[i]) {
            value = predefined_[i];
            return true;
        }
    return false;
}

void Parameters::SetNamed(const std::string& name, double value) {
    (IsGlobal(name) ? globals_ : locals_)[name] = value;
}

// Saves the caller's #1 to #30 and puts the arguments in their place, arguments[0] in #1.
// Parameters from #31 up and the globals are not saved, so what a subroutine sets there outlasts
// its return.
void Parameters::Enter(const std::array<double, 30>& arguments) {
    Frame frame;
    for (std::size_t n = 0; n < 30; ++n) {
        frame.numbered[n] = numbered_[n + 1];
        numbered_[n + 1] = arguments[n];
    }
    // The new frame's table is empty, so the swap both saves the caller's local names and starts
    // the subroutine with none.
    frame.named.swap(locals_);
    frames_.push_back(std::move(frame));
}

void Parameters::Leave() {
    // A return without a call changes nothing.
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    for (std::size_t n = 0; n < 30; ++n) numbered_[n + 1] = frame.numbered[n];
    // The subroutine's own names move into the frame and are destroyed with it by pop_back, after
    // which `frame` dangles.
    locals_.swap(frame.named);
    frames_.pop_back();
}

namespace {

// Radians in one degree: sin, cos and tan multiply their argument by it; acos, asin and atan
// divide their result by it.
constexpr double kDegree = std::numbers::pi / 180;

// Near the end substr gives a shorter piece and the comparison fails, so callers need not check
// the length; an `i` beyond text.size() would make substr throw.
bool StartsWith(std::string_view text, std::size_t i, std::string_view word) {
    return text.substr(i, word.size()) == word;
}

// The binary operators by precedence, LinuxCNC's: ** binds tightest, AND, OR and XOR least.
enum class Op {
    kPower,
    kTimes,
    kDivide,
    kModulo,
    kPlus,
    kMinus,
    kEq,
    kNe,
    kGt,
    kGe,
    kLt,
    kLe,
    kAnd,
    kOr,
    kXor,
    kNone
};

// A higher number binds tighter. Expression empties its whole stack by reducing to 0, so no
// operator may have a precedence below that.
int Precedence(Op op) {
    switch (op) {
        case Op::kPower: return 4;
        case Op::kTimes:
        case Op::kDivide:
        case Op::kModulo: return 3;
        case Op::kPlus:
        case Op::kMinus: return 2;
        case Op::kEq:
        case Op::kNe:
        case Op::kGt:
        case Op::kGe:
        case Op::kLt:
        case Op::kLe: return 1;
        default: return 0;
    }
}

// The first match wins, so "**" has to stand before "*": the other way round 2**3 would read as
// "*" followed by a value beginning with "*", which is refused. `i` moves only on a match.
Op ReadOp(std::string_view text, std::size_t& i) {
    static constexpr std::pair<std::string_view, Op> kOps[] = {
        {"**", Op::kPower}, {"*", Op::kTimes}, {"/", Op::kDivide}, {"mod", Op::kModulo},
        {"+", Op::kPlus},   {"-", Op::kMinus}, {"eq", Op::kEq},    {"ne", Op::kNe},
        {"gt", Op::kGt},    {"ge", Op::kGe},   {"lt", Op::kLt},    {"le", Op::kLe},
        {"and", Op::kAnd},  {"or", Op::kOr},   {"xor", Op::kXor}};
    for (const auto& [word, op] : kOps)
        if (StartsWith(text, i, word)) {
            i += word.size();
            return op;
        }
    return Op::kNone;
}

// Comparisons and logic give 1 or 0, and an operand counts as true when it is not 0. False means
// that there is no usable result and the whole expression is refused.
bool Apply(Op op, double left, double right, double& result) {
    switch (op) {
        case Op::kPower:
            // A negative base has no real result with a fractional exponent: [-8**0.5] is refused,
            // [-8**3] gives -512.
            if (left < 0 && std::floor(right) != right) return false;
            result = std::pow(left, right);
            break;
        case Op::kTimes: result = left * right; break;
        case Op::kDivide:
            if (right == 0) return false;
            result = left / right;
            break;
        case Op::kModulo:
            if (right == 0) return false;
            result = std::fmod(left, right);
            // fmod takes the sign of `left`; this brings the result to 0 or above. For -7 mod 3
            // fmod gives -1, and adding 3 makes it 2.
            if (result < 0) result += std::abs(right);
            break;
        case Op::kPlus: result = left + right; break;
        case Op::kMinus: result = left - right; break;
        case Op::kEq: result = left == right; break;
        case Op::kNe: result = left != right; break;
        case Op::kGt: result = left > right; break;
        case Op::kGe: result = left >= right; break;
        case Op::kLt: result = left < right; break;
        case Op::kLe: result = left <= right; break;
        case Op::kAnd: result = left != 0 && right != 0; break;
        case Op::kOr: result = left != 0 || right != 0; break;
        case Op::kXor: result = (left != 0) != (right != 0); break;
        case Op::kNone: return false;
    }
    // Catches what overflows, and 0 raised to a negative power, which pow makes infinite.
    return std::isfinite(result);
}

class Evaluator {
public:
    Evaluator(std::string_view text, const Parameters& parameters)
        : text_(text), parameters_(parameters) {}

    // The first character decides what is read. A sign belongs to the one value after it and so
    // acts before any binary operator: [-2**2] is 4. `depth` grows with each nesting, and its
    // limit keeps a long run of "[" or "-" from exhausting the call stack.
    ExpressionFault Value(std::size_t& i, double& value, int depth = 0) {
        if (depth > 100 || i >= text_.size()) return ExpressionFault::kNotWorkedOut;
        const char c = text_[i];
        if (c == '-' || c == '+') {
            ++i;
            const ExpressionFault fault = Value(i, value, depth + 1);
            if (c == '-') value = -value;
            return fault;
        }
        if (c == '[') return Expression(i, value, depth + 1);
        if (c == '#') {
            ++i;
            return Parameter(i, value, depth + 1);
        }
        if ((c >= '0' && c <= '9') || c == '.') return Number(i, value);
        if (c >= 'a' && c <= 'z') return Function(i, value, depth + 1);
        return ExpressionFault::kNotWorkedOut;
    }

    // The parameter after a "#": a number (of any value), or a name in < >. `number` is its
    // number, or -1 for a name, then in `name`.
    ExpressionFault Reference(std::size_t& i, int& number, std::string& name, int depth) {
        if (i < text_.size() && text_[i] == '<') {
            const std::size_t close = text_.find('>', i);
            if (close == std::string_view::npos) return ExpressionFault::kNotWorkedOut;
            name = std::string(text_.substr(i + 1, close - i - 1));
            i = close + 1;
            number = -1;
            return name.empty() ? ExpressionFault::kNotWorkedOut : ExpressionFault::kNone;
        }
        // The index is itself a value, so with #2 at 5 ##2 means #5, and #[1+2] means #3. It ends
        // before a binary operator: in [#1+2] the index is 1.
        double index = 0;
        if (const ExpressionFault fault = Value(i, index, depth); fault != ExpressionFault::kNone)
            return fault;
        const double rounded = std::round(index);
        // LinuxCNC takes an index within 0.0001 of a whole number.
        if (std::abs(index - rounded) > 0.0001 || rounded < 1 || rounded >= Parameters::kCount)
            return ExpressionFault::kNotWorkedOut;
        number = static_cast<int>(rounded);
        return ExpressionFault::kNone;
    }

private:
    ExpressionFault Parameter(std::size_t& i, double& value, int depth) {
        int number = 0;
        std::string name;
        if (const ExpressionFault fault = Reference(i, number, name, depth);
            fault != ExpressionFault::kNone)
            return fault;
        // Reference has held the number to 1 up to kCount - 1, which Numbered relies on, having no
        // check of its own.
        if (number >= 0) {
            value = parameters_.Numbered(number);
            return ExpressionFault::kNone;
        }
        if (parameters_.Named(name, value)) return ExpressionFault::kNone;
        // The values of a running machine: its HAL pins, its INI file and the like.
        if (name.starts_with("_hal[") || name.starts_with("_ini[") || name.starts_with('_'))
            return ExpressionFault::kNoValueHere;
        return ExpressionFault::kNotWorkedOut;
    }

    // The digits are marked out first, with one point at most, so that whatever follows is left to
    // the caller: in [2eq3] the number ends before "eq".
    ExpressionFault Number(std::size_t& i, double& value) {
        const std::size_t start = i;
        bool point = false;
        while (i < text_.size() &&
               ((text_[i] >= '0' && text_[i] <= '9') || (text_[i] == '.' && !point))) {
            point |= text_[i] == '.';
            ++i;
        }
        if (i - start == 1 && text_[start] == '.') return ExpressionFault::kNotWorkedOut;
        const auto result = std::from_chars(text_.data() + start, text_.data() + i, value,
                                            std::chars_format::fixed);
        return result.ec == std::errc() && result.ptr == text_.data() + i
                   ? ExpressionFault::kNone
                   : ExpressionFault::kNotWorkedOut;
    }

    // In [1+2*3] the "*" binds tighter than the waiting "+", so nothing is worked out until "]";
    // then 2*3 gives 6 and 1+6 gives 7. In [2-3-4] the second "-" first settles 2-3 as -1, and the
    // end gives -5.
    ExpressionFault Expression(std::size_t& i, double& value, int depth) {
        ++i;  // "["
        std::vector<double> values;
        std::vector<Op> ops;
        double first = 0;
        if (const ExpressionFault fault = Value(i, first, depth); fault != ExpressionFault::kNone)
            return fault;
        values.push_back(first);
        // Works out the waiting operators that bind at least as tightly as `precedence`, newest
        // first, each result replacing its left operand. Before a call there is one value more
        // than there are operators, so the stack of values cannot run empty.
        const auto reduce = [&](int precedence) {
            while (!ops.empty() && Precedence(ops.back()) >= precedence) {
                const double right = values.back();
                values.pop_back();
                if (!Apply(ops.back(), values.back(), right, values.back())) return false;
                ops.pop_back();
            }
            return true;
        };
        while (true) {
            if (i >= text_.size()) return ExpressionFault::kNotWorkedOut;
            if (text_[i] == ']') {
                ++i;
                break;
            }
            const Op op = ReadOp(text_, i);
            if (op == Op::kNone) return ExpressionFault::kNotWorkedOut;
            // Left to right within a precedence.
            if (!reduce(Precedence(op))) return ExpressionFault::kNotWorkedOut;
            ops.push_back(op);
            double next = 0;
            if (const ExpressionFault fault = Value(i, next, depth);
                fault != ExpressionFault::kNone)
                return fault;
            values.push_back(next);
        }
        if (!reduce(0)) return ExpressionFault::kNotWorkedOut;
        value = values.back();
        return ExpressionFault::kNone;
    }

    ExpressionFault Function(std::size_t& i, double& value, int depth) {
        static constexpr std::string_view kNames[] = {"abs", "acos", "asin", "atan",  "cos",
                                                      "exp", "fix",  "fup",  "round", "ln",
                                                      "sin", "sqrt", "tan",  "exists"};
        std::string_view name;
        // The "[" right after the name is part of the match, so a longer word that merely begins
        // with a function's name is not taken for it.
        for (const std::string_view candidate : kNames)
            if (StartsWith(text_, i, candidate) && i + candidate.size() < text_.size() &&
                text_[i + candidate.size()] == '[')
                name = candidate;
        if (name.empty()) return ExpressionFault::kNotWorkedOut;
        i += name.size();
        if (name == "exists") {
            // EXISTS[#<name>]: whether the parameter is set.
            if (!StartsWith(text_, i, "[#<")) return ExpressionFault::kNotWorkedOut;
            const std::size_t close = text_.find(">]", i);
            if (close == std::string_view::npos) return ExpressionFault::kNotWorkedOut;
            double ignored;
            // Gives 1 or 0. Predefined names count as set, and an unset global gives 0 here where
            // reading it would be a fault.
            value = parameters_.Named(std::string(text_.substr(i + 3, close - i - 3)), ignored);
            i = close + 2;
            return ExpressionFault::kNone;
        }
        double x = 0;
        if (const ExpressionFault fault = Expression(i, x, depth); fault != ExpressionFault::kNone)
            return fault;
        if (name == "atan") {
            // ATAN[y]/[x]
            if (!StartsWith(text_, i, "/[")) return ExpressionFault::kNotWorkedOut;
            // Only the "/" is stepped over, as Expression skips the "[" itself. The signs of both
            // values choose the quadrant: atan[1]/[-1] is 135.
            ++i;
            double across = 0;
            if (const ExpressionFault fault = Expression(i, across, depth);
                fault != ExpressionFault::kNone)
                return fault;
            value = std::atan2(x, across) / kDegree;
            return ExpressionFault::kNone;
        }
        // fix goes down and fup goes up, also below zero: fix[-2.8] is -3 and fup[-2.8] is -2.
        // round takes halves away from zero, so round[-2.5] is -3.
        if (name == "abs")
            value = std::abs(x);
        else if (name == "acos" || name == "asin") {
            if (x < -1 || x > 1) return ExpressionFault::kNotWorkedOut;
            value = (name == "acos" ? std::acos(x) : std::asin(x)) / kDegree;
        } else if (name == "cos")
            value = std::cos(x * kDegree);
        else if (name == "sin")
            value = std::sin(x * kDegree);
        else if (name == "tan")
            value = std::tan(x * kDegree);
        else if (name == "exp")
            value = std::exp(x);
        else if (name == "fix")
            value = std::floor(x);
        else if (name == "fup")
            value = std::ceil(x);
        else if (name == "round")
            value = std::round(x);
        else if (name == "ln") {
            if (x <= 0) return ExpressionFault::kNotWorkedOut;
            value = std::log(x);
        } else {  // sqrt
            if (x < 0) return ExpressionFault::kNotWorkedOut;
            value = std::sqrt(x);
        }
        // An overflow such as exp[1000] is refused here.
        return std::isfinite(value) ? ExpressionFault::kNone : ExpressionFault::kNotWorkedOut;
    }

    std::string_view text_;
    const Parameters& parameters_;
};

}  // namespace

ExpressionFault ReadValue(std::string_view text, std::size_t& i, const Parameters& parameters,
                          double& value) {
    return Evaluator(text, parameters).Value(i, value);
}

std::string Normalise(std::string_view line) {
    std::string text;
    Normalise(line, text);
    return text;
}

// `line` must not be a view of `text`, which is cleared before the line is read. A comment ends at
// the first ")" after its "(", whatever stands between them, so "G1 (a;b) X2" becomes "g1x2".
void Normalise(std::string_view line, std::string& text) {
    text.clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '(') {
            const std::size_t close = line.find(')', i);
            if (close == std::string_view::npos) {
                text.append(line.substr(i));
                break;
            }
            i = close;
            continue;
        }
        if (c == ';') {
            text.append(line.substr(i));
            break;
        }
        if (c == ' ' || c == '\t' || c == '\r') continue;
        text.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
}

void AppendNumber(double value, std::string& out) {
    if (value == 0) value = 0;  // no "-0"
    // Fixed notation writes out every zero: the largest double takes 309 digits and the tiniest
    // ones some 330 characters, so a finite value fits.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr);
}

// `out` is cleared, but `assignments` is only added to. After a fault both hold what was done up
// to it. Each setting is worked out from the values before the line: in "#1=2#2=#1" #2 gets the
// old #1.
ExpressionFault WorkOut(std::string_view line, const Parameters& parameters, std::string& out,
                        std::vector<Assignment>& assignments) {
    Evaluator evaluator(line, parameters);
    out.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '(' || c == ';') {
            // From here on the text is a comment, so a "#" or "[" in it is not worked out.
            out.append(line.substr(i));
            break;
        }
        if (c == '#') {
            // A setting: #n=value, #<name>=value.
            ++i;
            Assignment assignment;
            if (const ExpressionFault fault =
                    evaluator.Reference(i, assignment.number, assignment.name, 0);
                fault != ExpressionFault::kNone)
                return fault;
            if (i >= line.size() || line[i] != '=') return ExpressionFault::kNotWorkedOut;
            ++i;
            if (const ExpressionFault fault = evaluator.Value(i, assignment.value);
                fault != ExpressionFault::kNone)
                return fault;
            assignments.push_back(std::move(assignment));
            continue;
        }
        out.push_back(c);
        ++i;
        // A value is worked out only where "#" or "[" follows the letter, directly or after one
        // sign: "x-[1+2]" becomes "x-3". A plain number such as the one in "x3" is copied
        // character by character.
        if (((c >= 'a' && c <= 'z' && c != 'o') || c == '@' || c == '^') && i < line.size() &&
            (line[i] == '#' || line[i] == '[' ||
             ((line[i] == '-' || line[i] == '+') && i + 1 < line.size() &&
              (line[i + 1] == '#' || line[i + 1] == '[')))) {
            double value = 0;
            if (const ExpressionFault fault = evaluator.Value(i, value);
                fault != ExpressionFault::kNone)
                return fault;
            AppendNumber(value, out);
        }
    }
    return ExpressionFault::kNone;
}

}  // namespace gcode2xml::machine
