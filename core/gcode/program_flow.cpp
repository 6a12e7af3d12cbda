#include "core/gcode/program_flow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace gcode2xml::machine {

namespace {

constexpr std::size_t kStop = static_cast<std::size_t>(-1);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The keyword of an O line; kNone for a bare program number.
enum class Kw : std::uint8_t {
    kNone,
    kOther,
    kSub,
    kEndsub,
    kReturn,
    kCall,
    kIf,
    kElseif,
    kElse,
    kEndif,
    kWhile,
    kEndwhile,
    kDo,
    kRepeat,
    kEndrepeat,
    kBreak,
    kContinue
};

// An O line: its label ("100" for O0100, "<name>" for O<Name>), its keyword ("" for a bare
// program number) and its text, normalised, from the keyword's end on.
struct OLine {
    std::string label;
    std::string keyword;
    Kw kw = Kw::kNone;
    std::string rest;
    bool closesDo = false;  // a "while" that closes the "do" of its label
    // Where the flow goes when the block is not entered or ends: for if and elseif the next
    // branch (elseif, else, endif), for else the endif, for sub the endsub, for while the
    // endwhile, for repeat the endrepeat; kStop when there is none.
    std::size_t skipTo = kStop;
};

// What a line is to the flow, found once for every line.
enum class LineRole : std::uint8_t { kWords, kO, kBadO, kM98, kM99 };

// Whether the line's first word (after a block delete and a line number) is an O word: its
// text then from the O on.
bool FindO(std::string_view line, std::size_t& at) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i < line.size() && line[i] == '/') ++i;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i < line.size() && (line[i] == 'n' || line[i] == 'N')) {
        ++i;
        while (i < line.size() && (IsDigit(line[i]) || IsBlank(line[i]))) ++i;
    }
    if (i < line.size() && (line[i] == 'o' || line[i] == 'O')) {
        at = i;
        return true;
    }
    return false;
}

bool ReadOLine(std::string_view line, OLine& o) {
    const std::string text = Normalise(line);
    std::size_t i = 1;  // past the "o"
    if (i < text.size() && text[i] == '<') {
        const std::size_t close = text.find('>', i);
        if (close == std::string::npos) return false;
        o.label = text.substr(i, close - i + 1);
        i = close + 1;
    } else {
        const std::size_t from = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        if (i == from) return false;
        o.label = text.substr(from, i - from);
        o.label.erase(0, std::min(o.label.find_first_not_of('0'), o.label.size() - 1));
    }
    const std::size_t from = i;
    while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
    o.keyword = text.substr(from, i - from);
    static constexpr std::string_view kWords[] = {
        "sub",   "endsub",   "return", "call",   "if",        "elseif", "else",    "endif",
        "while", "endwhile", "do",     "repeat", "endrepeat", "break",  "continue"};
    o.kw = o.keyword.empty() ? Kw::kNone : Kw::kOther;
    for (std::size_t w = 0; w < std::size(kWords); ++w)
        if (o.keyword == kWords[w]) o.kw = static_cast<Kw>(w + 2);
    o.rest = text.substr(i);
    return true;
}

// The M98 or M99 of a line's words (98, 99), or 0.
int SubprogramWord(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '(') {
            const std::size_t close = line.find(')', i);
            if (close == std::string_view::npos) return 0;
            i = close;
            continue;
        }
        if (line[i] == ';') return 0;
        if (line[i] != 'm' && line[i] != 'M') continue;
        std::size_t j = i + 1;
        while (j < line.size() && (IsBlank(line[j]) || line[j] == '0')) ++j;
        if (j + 1 < line.size() && line[j] == '9' && (line[j + 1] == '8' || line[j + 1] == '9') &&
            (j + 2 == line.size() || (!IsDigit(line[j + 2]) && line[j + 2] != '.')))
            return line[j + 1] == '8' ? 98 : 99;
    }
    return 0;
}

class Flow {
public:
    Flow(const std::vector<std::string_view>& lines, Parameters& parameters, FlowHost& host,
         std::size_t blockLimit)
        : lines_(lines),
          programLines_(lines.size()),
          parameters_(parameters),
          host_(host),
          blockLimit_(blockLimit) {
        Index(0);
    }

    void Run(std::size_t i) {
        std::size_t blocks = 0;
        while (i < lines_.size() && i != kStop && !host_.Ended()) {
            if (++blocks > blockLimit_) {
                Tell(FlowNote::kTooManyBlocks, i);
                return;
            }
            switch (roles_[i]) {
                case LineRole::kWords:
                    host_.ReadLine(i, Told(i));
                    ++i;
                    break;
                case LineRole::kO: i = RunO(i, *oByLine_[i]); break;
                case LineRole::kBadO: i = NotFollowed(i); break;
                case LineRole::kM98:
                case LineRole::kM99:
                    if (Normalise(lines_[i]).find_first_of("gxyz") != std::string::npos)
                        Tell(FlowNote::kWordsBesideCall, i);
                    i = roles_[i] == LineRole::kM98 ? CallSubprogram(i) : ReturnFromSubprogram(i);
                    break;
            }
        }
    }

    // Finds the role of each line from `from` on, and the ends of the O blocks that begin there.
    void Index(std::size_t from) {
        std::unordered_map<std::string, bool> openDo;
        roles_.resize(lines_.size(), LineRole::kWords);
        for (std::size_t i = from; i < lines_.size(); ++i) {
            std::size_t at = 0;
            if (FindO(lines_[i], at)) {
                OLine o;
                if (!ReadOLine(lines_[i].substr(at), o)) {
                    roles_[i] = LineRole::kBadO;
                    continue;
                }
                roles_[i] = LineRole::kO;
                if (o.kw == Kw::kDo) openDo[o.label] = true;
                if (o.kw == Kw::kWhile && openDo[o.label]) {
                    o.closesDo = true;
                    openDo[o.label] = false;
                }
                byLabel_[o.label].push_back(i);
                if (o.keyword.empty()) bare_.push_back(i);
                oLines_.emplace(i, std::move(o));
            } else if (const int m = SubprogramWord(lines_[i]); m != 0) {
                roles_[i] = m == 98 ? LineRole::kM98 : LineRole::kM99;
                if (m == 99) m99_.push_back(i);
            }
        }
        for (auto& [i, o] : oLines_) {
            if (i < from) continue;
            if (o.kw == Kw::kIf || o.kw == Kw::kElseif)
                o.skipTo = Next(o.label, i, {"elseif", "else", "endif"});
            else if (o.kw == Kw::kElse)
                o.skipTo = Next(o.label, i, {"endif"});
            else if (o.kw == Kw::kSub)
                o.skipTo = Next(o.label, i, {"endsub"});
            else if (o.kw == Kw::kWhile && !o.closesDo)
                o.skipTo = Next(o.label, i, {"endwhile"});
            else if (o.kw == Kw::kRepeat)
                o.skipTo = Next(o.label, i, {"endrepeat"});
        }
        oByLine_.resize(lines_.size(), nullptr);
        for (auto& [i, o] : oLines_)
            if (i >= from) oByLine_[i] = &o;
    }

private:
    // The line that what happens on the line of `index` is told on: a line of a subroutine
    // file is told on the program's call that it runs under.
    std::size_t Told(std::size_t index) const {
        return index < programLines_ || frames_.empty() ? index : frames_.front().back - 1;
    }

    void Tell(FlowNote note, std::size_t index) { host_.Tell(note, Told(index)); }

    struct Loop {
        std::string label;
        std::size_t start;  // the while, do or repeat line
        long long remaining = 0;
    };
    struct Frame {
        std::size_t back;  // where the flow goes on after the return
        std::size_t loops;
        bool subprogram = false;  // M98's: no parameters of its own
        std::size_t start = 0;    // M98's O line
        long long repeats = 0;    // M98's L, left to run
    };

    // The next O line of `label` after `after` with one of `keywords`; kStop when none.
    std::size_t Next(const std::string& label, std::size_t after,
                     std::initializer_list<std::string_view> keywords) const {
        const auto found = byLabel_.find(label);
        if (found == byLabel_.end()) return kStop;
        for (auto it = std::upper_bound(found->second.begin(), found->second.end(), after);
             it != found->second.end(); ++it) {
            const OLine& o = oLines_.at(*it);
            for (const std::string_view keyword : keywords)
                if (o.keyword == keyword) return *it;
        }
        return kStop;
    }

    // The value at the start of `text` (a condition, a repeat count): false when it cannot be
    // worked out, which is told.
    bool Value(const std::string& text, std::size_t& at, double& value, std::size_t line) {
        const ExpressionFault fault = ReadValue(text, at, parameters_, value);
        if (fault == ExpressionFault::kNone) return true;
        Tell(fault == ExpressionFault::kNoValueHere ? FlowNote::kNoValueHere
                                                    : FlowNote::kNotWorkedOut,
             line);
        return false;
    }

    std::size_t NotFollowed(std::size_t i) {
        Tell(FlowNote::kNotFollowed, i);
        return kStop;
    }

    std::size_t RunO(std::size_t i, const OLine& o) {
        if (o.kw == Kw::kNone) {
            // A program number; a subprogram's when an M99 ends it before the next one.
            const auto m99 = std::upper_bound(m99_.begin(), m99_.end(), i);
            const auto next = std::upper_bound(bare_.begin(), bare_.end(), i);
            if (m99 != m99_.end() && (next == bare_.end() || *m99 < *next)) return *m99 + 1;
            return i + 1;
        }
        if (o.kw == Kw::kSub) return o.skipTo == kStop ? NotFollowed(i) : o.skipTo + 1;
        if (o.kw == Kw::kEndsub || o.kw == Kw::kReturn) return Return(i, o);
        if (o.kw == Kw::kCall) return Call(i, o);
        if (o.kw == Kw::kIf || o.kw == Kw::kElseif) {
            std::size_t at = 0;
            double condition = 0;
            if (!Value(o.rest, at, condition, i)) return kStop;
            if (condition != 0) return i + 1;
            const std::size_t next = o.skipTo;
            if (next == kStop) return NotFollowed(i);
            return oByLine_[next]->kw == Kw::kElseif ? next : next + 1;
        }
        if (o.kw == Kw::kElse) {
            // The end of the branch taken.
            return o.skipTo == kStop ? NotFollowed(i) : o.skipTo + 1;
        }
        if (o.kw == Kw::kEndif) return i + 1;
        if (o.kw == Kw::kDo) {
            loops_.push_back({o.label, i});
            return i + 1;
        }
        if (o.kw == Kw::kWhile) {
            std::size_t at = 0;
            double condition = 0;
            if (!Value(o.rest, at, condition, i)) return kStop;
            if (o.closesDo) {
                if (loops_.empty() || loops_.back().label != o.label) return NotFollowed(i);
                if (condition != 0) return loops_.back().start + 1;
                loops_.pop_back();
                return i + 1;
            }
            if (condition != 0) {
                loops_.push_back({o.label, i});
                return i + 1;
            }
            return o.skipTo == kStop ? NotFollowed(i) : o.skipTo + 1;
        }
        if (o.kw == Kw::kEndwhile) {
            if (loops_.empty() || loops_.back().label != o.label) return NotFollowed(i);
            const std::size_t start = loops_.back().start;
            loops_.pop_back();
            return start;  // the condition again
        }
        if (o.kw == Kw::kRepeat) {
            std::size_t at = 0;
            double count = 0;
            if (!Value(o.rest, at, count, i)) return kStop;
            const auto times = static_cast<long long>(std::round(std::min(count, 1e18)));
            if (times <= 0) return o.skipTo == kStop ? NotFollowed(i) : o.skipTo + 1;
            loops_.push_back({o.label, i, times});
            return i + 1;
        }
        if (o.kw == Kw::kEndrepeat) {
            if (loops_.empty() || loops_.back().label != o.label) return NotFollowed(i);
            if (--loops_.back().remaining > 0) return loops_.back().start + 1;
            loops_.pop_back();
            return i + 1;
        }
        if (o.kw == Kw::kBreak || o.kw == Kw::kContinue) {
            if (loops_.empty() || loops_.back().label != o.label) return NotFollowed(i);
            const Loop loop = loops_.back();
            const OLine& opener = *oByLine_[loop.start];
            // LinuxCNC breaks out of and continues while and do loops only.
            if (opener.kw == Kw::kRepeat) return NotFollowed(i);
            const std::size_t end = opener.kw == Kw::kRepeat ? Next(o.label, i, {"endrepeat"})
                                    : opener.kw == Kw::kDo   ? Next(o.label, i, {"while"})
                                                             : Next(o.label, i, {"endwhile"});
            if (end == kStop) return NotFollowed(i);
            if (o.kw == Kw::kContinue) return end;  // the loop's own end decides
            loops_.pop_back();
            return end + 1;
        }
        return NotFollowed(i);
    }

    std::size_t Enter(std::size_t i, Frame frame) {
        if (frames_.size() >= kMaxCallDepth) {
            Tell(FlowNote::kTooDeep, i);
            return kStop;
        }
        frame.loops = loops_.size();
        frames_.push_back(frame);
        return frame.start + 1;
    }

    // The line of the subroutine `label`'s sub, the last one defined; kStop when none.
    std::size_t FindSub(const std::string& label) const {
        const auto defined = byLabel_.find(label);
        std::size_t sub = kStop;
        if (defined != byLabel_.end())
            for (const std::size_t at : defined->second)
                if (oLines_.at(at).keyword == "sub") sub = at;
        return sub;
    }

    std::size_t Call(std::size_t i, const OLine& o) {
        std::size_t sub = FindSub(o.label);
        // A name the program does not define: its file, as LinuxCNC looks for it, once.
        if (sub == kStop && tried_.insert(o.label).second) {
            const std::string_view name =
                o.label.starts_with('<') ? std::string_view(o.label).substr(1, o.label.size() - 2)
                                         : std::string_view(o.label);
            if (const std::optional<std::size_t> from = host_.AddSubroutineFile(name)) {
                Index(*from);
                sub = FindSub(o.label);
            }
        }
        if (sub == kStop) {
            Tell(FlowNote::kNotDefined, i);
            return i + 1;
        }
        std::array<double, 30> arguments{};
        std::size_t at = 0, count = 0;
        while (at < o.rest.size() && o.rest[at] != '(' && o.rest[at] != ';') {
            double value = 0;
            if (!Value(o.rest, at, value, i)) return kStop;
            if (count < arguments.size()) arguments[count++] = value;
        }
        const std::size_t next = Enter(i, {.back = i + 1, .loops = 0, .start = sub});
        if (next != kStop) parameters_.Enter(arguments);
        return next;
    }

    std::size_t Return(std::size_t i, const OLine& o) {
        if (frames_.empty() || frames_.back().subprogram) return i + 1;  // passed over
        std::size_t at = 0;
        double value = 0;
        const bool valued = at < o.rest.size() && o.rest[at] != '(' && o.rest[at] != ';';
        if (valued && !Value(o.rest, at, value, i)) return kStop;
        const Frame frame = frames_.back();
        frames_.pop_back();
        loops_.resize(frame.loops);
        parameters_.Leave();
        if (valued) parameters_.SetNamed("_value", value);
        parameters_.SetNamed("_value_returned", valued ? 1 : 0);
        return frame.back;
    }

    // M98 P<program> L<times>.
    std::size_t CallSubprogram(std::size_t i) {
        const std::string text = Normalise(lines_[i]);
        double program = -1, times = 1;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] != 'p' && text[at] != 'l') continue;
            const char letter = text[at++];
            double value = 0;
            if (!Value(text, at, value, i)) return kStop;
            (letter == 'p' ? program : times) = value;
            --at;
        }
        if (program < 0) return NotFollowed(i);
        const std::string label = std::to_string(static_cast<long long>(std::round(program)));
        std::size_t found = kStop;
        for (const std::size_t at : bare_)
            if (oLines_.at(at).label == label) found = at;
        if (found == kStop) {
            Tell(FlowNote::kNotDefined, i);
            return i + 1;
        }
        const auto repeats = static_cast<long long>(std::round(std::min(times, 1e18)));
        if (repeats <= 0) return i + 1;
        return Enter(
            i, {.back = i + 1, .loops = 0, .subprogram = true, .start = found, .repeats = repeats});
    }

    std::size_t ReturnFromSubprogram(std::size_t i) {
        if (frames_.empty()) {
            host_.EndProgram();  // M99 in the main program ends it
            return kStop;
        }
        Frame& frame = frames_.back();
        if (!frame.subprogram) return NotFollowed(i);
        loops_.resize(frame.loops);
        if (--frame.repeats > 0) return frame.start + 1;
        const std::size_t back = frame.back;
        frames_.pop_back();
        return back;
    }

    const std::vector<std::string_view>& lines_;
    std::size_t programLines_;  // of lines_, the program's own; then subroutine files'
    Parameters& parameters_;
    FlowHost& host_;
    std::size_t blockLimit_;
    std::unordered_map<std::size_t, OLine> oLines_;
    std::unordered_map<std::string, std::vector<std::size_t>> byLabel_;
    std::vector<std::size_t> bare_;  // bare O numbers, in order
    std::vector<std::size_t> m99_;   // M99 lines, in order
    std::vector<LineRole> roles_;    // by line
    std::vector<OLine*> oByLine_;    // by line: its O line, or null
    std::vector<Loop> loops_;
    std::vector<Frame> frames_;
    std::unordered_set<std::string> tried_;  // the names whose file was looked for
};

}  // namespace

bool StartsWithOWord(std::string_view line) {
    std::size_t at = 0;
    return FindO(line, at);
}

void RunProgram(const std::vector<std::string_view>& lines, std::size_t start,
                Parameters& parameters, FlowHost& host, std::size_t blockLimit) {
    Flow(lines, parameters, host, blockLimit).Run(start);
}

}  // namespace gcode2xml::machine
