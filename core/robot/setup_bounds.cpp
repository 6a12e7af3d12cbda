#include "core/robot/setup_bounds.h"

#include <vector>

namespace gcode2xml {

namespace {

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// What ends a bare key, a number, a date or a word in a value.
bool EndsWord(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '#':
        case ',':
        case '=':
        case '[':
        case ']':
        case '{':
        case '}': return true;
        default: return !IsAscii(c);
    }
}

// What ends a bare key besides: the next part, or a quoted one.
bool EndsKey(char c) { return EndsWord(c) || c == '.' || c == '"' || c == '\''; }

// Follows the text as the parser reads TOML, as far as the bounds need: where a key, a value, a
// string or a comment begins, and how deep each value lies. Past a fault of the TOML it goes on
// as best it can; the parser stops at that fault, so nothing after it reaches the parser.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::optional<TextRefusal> Run() {
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // the parser skips it too
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (!IsAscii(c))
                return Refuse("a character that is not ASCII outside a string or comment", true);
            if (auto refusal = Step(c)) return refusal;
        }
        return std::nullopt;
    }

private:
    enum class State {
        kLineStart,     // a key or a [table] may begin
        kKeyPart,       // a part of a key: its first, or the one after a dot
        kAfterKeyPart,  // a dot, "=", or in a [table] name its "]"
        kValue,         // a value, or in a list its "]"
        kAfterValue,    // a comma or the end of a list or inline table, or the line's end
    };
    struct Level {
        bool list;  // else an inline table
        std::size_t depth;
    };

    std::optional<TextRefusal> Step(char c) {
        switch (c) {
            case '\n':
                ++line_;
                ++at_;
                if (levels_.empty()) {
                    state_ = State::kLineStart;
                    header_ = false;
                }
                return std::nullopt;
            case ' ':
            case '\t':
            case '\r': ++at_; return std::nullopt;
            case '#':
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
                return std::nullopt;
            case '"':
            case '\'':
                if (state_ == State::kValue) {
                    state_ = State::kAfterValue;
                    return SkipString();
                }
                if (state_ == State::kLineStart) StartKey(tableDepth_);
                if (state_ == State::kKeyPart) {
                    if (auto refusal = SkipString()) return refusal;
                    return AddPart();
                }
                break;
            case '[':
                if (state_ == State::kLineStart) {
                    at_ += 1;
                    tableArray_ = at_ < text_.size() && text_[at_] == '[';
                    if (tableArray_) at_ += 1;
                    header_ = true;
                    StartKey(0);
                    return std::nullopt;
                }
                if (state_ == State::kValue) return Open(true);
                break;
            case '{':
                if (state_ == State::kValue) return Open(false);
                break;
            case ']':
                if (header_ && state_ == State::kAfterKeyPart) {
                    at_ += tableArray_ && text_.substr(at_, 2) == "]]" ? 2 : 1;
                    tableDepth_ = parts_ + (tableArray_ ? 1 : 0);
                    header_ = false;
                    state_ = State::kAfterValue;
                    return std::nullopt;
                }
                if (!levels_.empty() && levels_.back().list &&
                    (state_ == State::kValue || state_ == State::kAfterValue))
                    return Close();
                break;
            case '}':
                if (!levels_.empty() && !levels_.back().list &&
                    (state_ == State::kAfterValue || (state_ == State::kKeyPart && parts_ == 0)))
                    return Close();
                break;
            case ',':
                if (!levels_.empty() && state_ == State::kAfterValue) {
                    ++at_;
                    if (levels_.back().list) {
                        state_ = State::kValue;
                        valueDepth_ = levels_.back().depth;
                    } else {
                        StartKey(levels_.back().depth);
                    }
                    return std::nullopt;
                }
                break;
            case '.':
                if (state_ == State::kAfterKeyPart) {
                    ++at_;
                    state_ = State::kKeyPart;
                    return std::nullopt;
                }
                break;
            case '=':
                if (state_ == State::kAfterKeyPart && !header_) {
                    ++at_;
                    valueDepth_ = keyBase_ + parts_;
                    if (valueDepth_ > kDepthLimit) return Deep();
                    state_ = State::kValue;
                    return std::nullopt;
                }
                break;
            default: break;
        }
        return Word();
    }

    // A bare key, a number, a date or a word; a character out of place is passed over (the
    // parser stops at it).
    std::optional<TextRefusal> Word() {
        if (state_ == State::kLineStart) StartKey(tableDepth_);
        const bool key = state_ == State::kKeyPart;
        std::size_t end = at_;
        while (end < text_.size() && !(key ? EndsKey(text_[end]) : EndsWord(text_[end]))) ++end;
        if (end == at_) {
            ++at_;
            return std::nullopt;
        }
        const std::size_t start = at_;
        at_ = end;
        if (key) return AddPart();
        if (state_ != State::kValue) return std::nullopt;
        state_ = State::kAfterValue;
        return AfterDate(start);
    }

    // A value that may be a date with a blank instead of a "T". toml++ 3.3.0 takes for one the
    // value's first characters up to a blank, "#", ",", "]" or "}" when they are 10 ("_" aside)
    // with "-" 5th and 8th, whatever the others; then, after a blank and a digit, it takes the
    // next character whatever it is (a "#", a ",") and reads on to the next such end asking of
    // each character whether it is a blank, which is undefined for some that are not ASCII, even
    // in a comment or a string. A valid time begins with two digits, so this refuses no valid
    // TOML.
    std::optional<TextRefusal> AfterDate(std::size_t start) const {
        const auto ends = [](char c) {
            return std::string_view(" \t\n\r\v\f]},#").find(c) != std::string_view::npos;
        };
        std::string date;
        std::size_t at = start;
        for (; at < text_.size() && !ends(text_[at]) && date.size() <= 10; ++at)
            if (text_[at] != '_') date.push_back(text_[at]);
        if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
        if (text_.substr(at, 1) != " " || at + 1 >= text_.size() || text_[at + 1] < '0' ||
            text_[at + 1] > '9')
            return std::nullopt;
        std::size_t line = line_;
        for (std::size_t p = at + 2; p < text_.size(); ++p) {
            const char c = text_[p];
            if (p > at + 2) {
                if (!IsAscii(c))
                    return TextRefusal{line, "a character that is not ASCII right after a date",
                                       false};
                if (ends(c)) return std::nullopt;
            }
            if (c == '\n') ++line;
        }
        return std::nullopt;
    }

    void StartKey(std::size_t base) {
        keyBase_ = base;
        parts_ = 0;
        state_ = State::kKeyPart;
    }

    std::optional<TextRefusal> AddPart() {
        if (++parts_ > kNamePartsLimit)
            return Refuse("a dotted name of more than " + std::to_string(kNamePartsLimit) +
                          " parts");
        state_ = State::kAfterKeyPart;
        return std::nullopt;
    }

    std::optional<TextRefusal> Open(bool list) {
        ++at_;
        if (levels_.size() >= kNestingLimit)
            return Refuse("lists and inline tables nested more than " +
                          std::to_string(kNestingLimit) + " deep");
        levels_.push_back({list, valueDepth_ + 1});
        if (levels_.back().depth > kDepthLimit) return Deep();
        if (list) {
            valueDepth_ = levels_.back().depth;
            state_ = State::kValue;
        } else {
            StartKey(levels_.back().depth);
        }
        return std::nullopt;
    }

    std::optional<TextRefusal> Close() {
        ++at_;
        levels_.pop_back();
        state_ = State::kAfterValue;
        return std::nullopt;
    }

    // A string from its opening quote to after its closing one, or to the end of its line
    // (one-line strings) or of the text (the parser refuses both).
    std::optional<TextRefusal> SkipString() {
        const char quote = text_[at_];
        const std::string triple(3, quote);
        const bool escapes = quote == '"';
        const bool multiLine = text_.substr(at_, 3) == triple;
        at_ += multiLine ? 3 : 1;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                if (!multiLine) return std::nullopt;
                ++line_;
            }
            if (escapes && multiLine && c == '\\') {
                if (auto refusal = SkipBackslash()) return refusal;
                continue;
            }
            if (escapes && c == '\\' && at_ + 1 < text_.size() &&
                (text_[at_ + 1] == '"' || text_[at_ + 1] == '\\')) {
                at_ += 2;
                continue;
            }
            if (c == quote && (!multiLine || text_.substr(at_, 3) == triple)) {
                // Up to two quotes more are the string's own: """a""""" holds a"".
                std::size_t run = 1;
                while (multiLine && run < 5 && at_ + run < text_.size() &&
                       text_[at_ + run] == quote)
                    ++run;
                at_ += run;
                return std::nullopt;
            }
            ++at_;
        }
        return std::nullopt;
    }

    // A backslash in a multi-line basic string, and the character it escapes or, at a line's
    // end, the blanks and line ends it passes over. The parser asks whether the first character
    // after them is a blank, and for some characters that are not ASCII (U+00FC among them)
    // that question reaches undefined behaviour in toml++ 3.3.0.
    std::optional<TextRefusal> SkipBackslash() {
        const auto blank = [&](bool lineEnds) {
            const char c = at_ < text_.size() ? text_[at_] : 'x';
            return c == ' ' || c == '\t' || (lineEnds && (c == '\r' || c == '\n'));
        };
        ++at_;
        while (blank(false)) ++at_;
        const bool lineEnd = blank(true);
        while (blank(true)) line_ += text_[at_++] == '\n' ? 1 : 0;
        if (at_ < text_.size() && !IsAscii(text_[at_]))
            return Refuse(lineEnd ? "a character that is not ASCII after a line-ending backslash"
                                  : "a backslash before a character that is not ASCII");
        if (!lineEnd && at_ < text_.size()) ++at_;  // the escaped character
        return std::nullopt;
    }

    std::optional<TextRefusal> Deep() {
        return Refuse("tables and lists nested more than " + std::to_string(kDepthLimit) + " deep");
    }

    std::optional<TextRefusal> Refuse(std::string reason, bool notAscii = false) const {
        return TextRefusal{line_, std::move(reason), notAscii};
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    State state_ = State::kLineStart;
    std::vector<Level> levels_;
    std::size_t tableDepth_ = 0;  // of the [table] the keys go in
    std::size_t keyBase_ = 0;     // of the table the key being read goes in
    std::size_t parts_ = 0;       // of the key being read
    std::size_t valueDepth_ = 0;  // of the value that comes next
    bool header_ = false;         // the key is a [table]'s name
    bool tableArray_ = false;     // a [[table]]'s
};

}  // namespace

std::string OverSizeReason(std::string_view what) {
    return "is over " + std::to_string(kSetupBytesLimit >> 20) + " MB, too large for " +
           std::string(what);
}

std::optional<TextRefusal> CheckSetupText(std::string_view text) { return Scanner(text).Run(); }

}  // namespace gcode2xml
