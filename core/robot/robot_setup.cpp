/*
 * Turns a robot setup in TOML, plus settings of the form TABLE.KEY=VALUE, into a RobotSetup, and
 * writes one back as TOML. The file's values are applied first, then the settings in their order,
 * so a later value replaces an earlier one; limits that concern two values are checked at the end.
 * Both sources pass through the same table of key rules, so they share their checks and messages.
 * Errors travel as exceptions inside and come out as text beside an empty setup. The rest is
 * geometry, placing and reach, and the rounded number text that written coordinates use.
 */
#include "core/robot/robot_setup.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/robot/setup_bounds.h"
#include "core/text/lengths.h"
#include "core/text/path_text.h"
#include "core/text/quote.h"

#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace gcode2xml {

namespace {

// Where a value came from, for its error: "robot.toml:3" or "--set motion.smooth=5".
struct Origin {
    std::string name;
    bool setting = false;
};

// Thrown from any depth of the reading and caught in ReadRobotSetup, which turns it into the
// result's error text.
class SetupError {
public:
    explicit SetupError(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// A setting is named by its own text alone: its value is parsed inside a made-up line, so a line
// number would mean nothing to the user.
std::string Where(const Origin& origin, const toml::source_region& region) {
    if (origin.setting) return origin.name;
    return origin.name + ":" + std::to_string(region.begin.line);
}

std::string_view TypeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "a list";
        case toml::node_type::string: return "text";
        case toml::node_type::integer:
        case toml::node_type::floating_point: return "a number";
        case toml::node_type::boolean: return "true or false";
        default: return "a date or time";
    }
}

// One key's value with what an error about it must name.
struct Entry {
    std::string table;
    std::string key;
    // Not owned: the parsed table must outlive the entry.
    const toml::node* value;
    std::string where;
    // Where the value's own keys are (a table's, such as a tool's): in the same file.
    const Origin* origin = nullptr;

    std::string Name() const { return CutQuote(table + "." + key); }
    [[noreturn]] void Fail(std::string_view reason) const {
        throw SetupError(where + ": " + Name() + ": " + std::string(reason));
    }

    double Number() const {
        // TOML keeps integers and floats apart; both are taken, so 90 and 90.0 read alike.
        if (!value->is_number()) Fail("takes a number, not " + std::string(TypeName(*value)));
        const double number = value->is_integer()
                                  ? static_cast<double>(*value->value<std::int64_t>())
                                  : *value->value<double>();
        // TOML has literals for nan and inf. This test must come before the range test, which a
        // nan would pass because comparing it gives false.
        if (!std::isfinite(number)) Fail("takes a finite number, not " + FormatToml(number));
        // As far as the machine reading follows a coordinate: 1000 km.
        if (std::fabs(number) > 1e9)
            Fail("takes a number from -1000000000 to 1000000000, not " + FormatToml(number));
        return number;
    }
    double Above0() const {
        const double number = Number();
        if (!(number > 0)) Fail("must be above 0, not " + FormatToml(number));
        return number;
    }
    Point3 Three() const {
        const toml::array* list = value->as_array();
        if (!list) Fail("takes a list of 3 numbers, not " + std::string(TypeName(*value)));
        if (list->size() != 3)
            Fail("takes a list of 3 numbers, not " + std::to_string(list->size()));
        Point3 point{};
        // Each element is read as an entry with the list's own key and place, so a bad second
        // number in placement.offset is reported as placement.offset, with the same range limits
        // as a single number.
        for (std::size_t i = 0; i < 3; ++i)
            point[i] = Entry{table, key, list->get(i), where}.Number();
        return point;
    }
    std::string Text(std::initializer_list<std::string_view> choices) const {
        std::string list;
        for (std::string_view choice : choices) {
            if (!list.empty()) list += " or ";
            list.append("\"").append(choice).append("\"");
        }
        const std::optional<std::string> text = value->value<std::string>();
        // The type is tested before `*text` is used, since a value that is no text leaves the
        // optional empty. The choices are matched exactly, upper and lower case included.
        if (!value->is_string()) Fail("takes " + list + ", not " + std::string(TypeName(*value)));
        for (std::string_view choice : choices)
            if (*text == choice) return *text;
        Fail("takes " + list + ", not \"" + CutQuote(*text) + "\"");
    }

    // The shortest text that reads back as the same double, with nan and inf spelled as TOML
    // spells them.
    static std::string FormatToml(double number) {
        if (std::isnan(number)) return "nan";
        if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
        char digits[64];
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    }
};

// Shown in error messages only; the rules below decide what is accepted. A new table has to be
// added in both places.
constexpr std::string_view kTables = "placement, tool, motion, extruder, workspace, output, tools";

// The keys of each table, and what each sets.
using Apply = std::function<void(const Entry&, RobotSetup&)>;
struct KeyRule {
    std::string_view table;
    std::string_view key;
    Apply apply;
};

// Built on the first call and shared afterwards. Lookup, the test for known tables and the key
// lists in messages all draw on it, and its order is the order of those lists. [tools] has no rule
// because its keys are tool numbers.
const std::vector<KeyRule>& Rules() {
    static const std::vector<KeyRule> rules = {
        {"placement", "offset", [](const Entry& e, RobotSetup& s) { s.offset = e.Three(); }},
        {"placement", "rotate_z", [](const Entry& e, RobotSetup& s) { s.rotateZ = e.Number(); }},
        {"tool", "orientation", [](const Entry& e, RobotSetup& s) { s.orientation = e.Three(); }},
        {"motion", "smooth",
         [](const Entry& e, RobotSetup& s) {
             // 0 is a valid value here, so Above0 would be too strict.
             const double smooth = e.Number();
             if (smooth < 0) e.Fail("must be 0 or more, not " + Entry::FormatToml(smooth));
             s.smooth = smooth;
         }},
        {"motion", "max_velocity",
         [](const Entry& e, RobotSetup& s) { s.maxVelocity = e.Above0(); }},
        {"motion", "rapid_velocity",
         [](const Entry& e, RobotSetup& s) { s.rapidVelocity = e.Above0(); }},
        {"motion", "feed_units",
         [](const Entry& e, RobotSetup& s) {
             // "as-is" is stored too rather than left unset: RobotMoves notes it only when the
             // setup states it.
             s.feedUnits =
                 e.Text({"as-is", "mm/min"}) == "mm/min" ? FeedUnits::kPerMinute : FeedUnits::kAsIs;
         }},
        {"motion", "tolerance",
         [](const Entry& e, RobotSetup& s) {
             const double tolerance = e.Number();
             if (tolerance < 0) e.Fail("must be 0 or more, not " + Entry::FormatToml(tolerance));
             s.tolerance = tolerance;
         }},
        {"motion", "max_acceleration",
         [](const Entry& e, RobotSetup& s) { s.maxAcceleration = e.Above0(); }},
        {"extruder", "axis",
         [](const Entry& e, RobotSetup& s) {
             // The digit is the enum's value: "e2" gives '2' - '0' = 2. WriteRobotSetup relies on
             // the same numbering to write the name back.
             const std::string axis = e.Text({"e1", "e2", "e3"});
             s.extruderAxis = static_cast<ExtruderAxis>(axis[1] - '0');
         }},
        {"extruder", "scale", [](const Entry& e, RobotSetup& s) { s.extruderScale = e.Above0(); }},
        {"workspace", "min", [](const Entry& e, RobotSetup& s) { s.min = e.Three(); }},
        {"workspace", "max", [](const Entry& e, RobotSetup& s) { s.max = e.Three(); }},
        {"workspace", "reach", [](const Entry& e, RobotSetup& s) { s.reach = e.Above0(); }},
        {"output", "describe",
         [](const Entry& e, RobotSetup& s) {
             s.describe = e.Text({"line", "none"}) == "line" ? Describe::kLine : Describe::kNone;
         }},
        {"output", "max_moves",
         [](const Entry& e, RobotSetup& s) {
             const double moves = e.Number();
             // Read as a double, so 1000.0 passes like 1000 while 0 and 2.5 are refused. Comparing
             // with the floor makes sure that the cast drops no fraction.
             if (moves < 1 || moves != std::floor(moves) || moves > 1e15)
                 e.Fail("takes a whole number of 1 or more, not " + Entry::FormatToml(moves));
             s.maxMoves = static_cast<std::size_t>(moves);
         }},
    };
    return rules;
}

// [tools]: a tool number's key, and a table of its diameter and, for a lathe tool, orientation:
// `3 = { diameter = 3.175 }`.
void ApplyTool(const Entry& entry, RobotSetup& setup) {
    const std::string& key = entry.key;
    // At most 9 digits, so the largest key, 999999999, fits an int and std::stoi below cannot
    // overflow. Leading zeros are taken: 01 and 1 name the same tool.
    if (key.empty() || key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos)
        entry.Fail("unknown key: the keys of [tools] are tool numbers, such as 1");
    const toml::table* table = entry.value->as_table();
    if (!table)
        entry.Fail("takes a table such as { diameter = 3.175 }, not " +
                   std::string(TypeName(*entry.value)));
    ToolSize tool;
    // Tracked apart from the value because 0 is a valid diameter and could not show that the key
    // is missing.
    bool diameter = false;
    for (auto&& [name, value] : *table) {
        // The inner name becomes, for instance, "tools.3.diameter". From a file the error points
        // to the inner value's own line; a setting has no origin here and keeps the entry's place.
        const Entry inner{entry.table, key + "." + std::string(name.str()), &value,
                          entry.origin ? Where(*entry.origin, value.source()) : entry.where};
        if (name.str() == "diameter") {
            tool.diameter = inner.Number();
            if (tool.diameter < 0)
                inner.Fail("must be 0 or more, not " + Entry::FormatToml(tool.diameter));
            diameter = true;
        } else if (name.str() == "orientation") {
            const double orientation = inner.Number();
            if (orientation < 0 || orientation > 9 || orientation != std::floor(orientation))
                inner.Fail("takes a whole number from 0 to 9, not " +
                           Entry::FormatToml(orientation));
            tool.orientation = static_cast<int>(orientation);
        } else {
            inner.Fail("unknown key (diameter, orientation)");
        }
    }
    if (!diameter) entry.Fail("takes a diameter, such as { diameter = 3.175 }");
    // Stored only once the whole table has passed, and as a whole: a setting of tools.3 with just
    // a diameter also puts an orientation from the file back to its default.
    setup.tools.byNumber[std::stoi(key)] = tool;
}

std::string KeysOf(std::string_view table) {
    std::string keys;
    for (const KeyRule& rule : Rules()) {
        if (rule.table != table) continue;
        if (!keys.empty()) keys += ", ";
        keys += rule.key;
    }
    return keys;
}

// Tells two mistakes apart: a table that no rule knows is answered with the list of tables, an
// unknown key in a known table with that table's keys.
void ApplyEntry(const Entry& entry, RobotSetup& setup) {
    if (entry.table == "tools") {
        ApplyTool(entry, setup);
        return;
    }
    bool tableKnown = false;
    for (const KeyRule& rule : Rules()) {
        if (rule.table != entry.table) continue;
        tableKnown = true;
        if (rule.key == entry.key) {
            rule.apply(entry, setup);
            return;
        }
    }
    if (!tableKnown)
        throw SetupError(entry.where + ": [" + CutQuote(entry.table) + "]: unknown table (" +
                         std::string(kTables) + ")");
    entry.Fail("unknown key (" + KeysOf(entry.table) + ")");
}

// Applies values as it goes, so `setup` is partly filled when an error is thrown; ReadRobotSetup
// clears it then.
void ApplyTable(const toml::table& root, const Origin& origin, RobotSetup& setup) {
    for (auto&& [name, node] : root) {
        const toml::table* table = node.as_table();
        // A key above the first table header lands in the root and is refused here, as each valid
        // key belongs to a table.
        if (!table)
            throw SetupError(Where(origin, name.source()) + ": " + CutQuote(name.str()) +
                             ": unknown key; the keys go in the tables " + std::string(kTables));
        if (table->empty()) {
            // "[foo]" alone: an unknown table is an error even without keys.
            bool known = name.str() == "tools";
            for (const KeyRule& rule : Rules()) known = known || rule.table == name.str();
            if (!known)
                throw SetupError(Where(origin, table->source()) + ": [" + CutQuote(name.str()) +
                                 "]: unknown table (" + std::string(kTables) + ")");
        }
        for (auto&& [key, value] : *table)
            ApplyEntry(Entry{std::string(name.str()), std::string(key.str()), &value,
                             Where(origin, value.source()), &origin},
                       setup);
    }
}

// The parser's message with each part between single quotes (a key, a table's name, a
// character) cut as CutQuote cuts; a quote without its end (the parser cuts its messages at 511
// bytes) runs to the end.
std::string CutQuotedParts(std::string_view message) {
    // For "key 'abc' twice" the quote opens at 4 and closes at 8: "key '" is copied, abc goes
    // through CutQuote, the closing quote is added, and the search goes on at 9 with " twice" as
    // the rest.
    std::string cut;
    std::size_t at = 0;
    for (std::size_t open; (open = message.find('\'', at)) != std::string_view::npos;) {
        cut.append(message.substr(at, open + 1 - at));
        const std::size_t close = message.find('\'', open + 1);
        // Without a closing quote the length computed here is huge, and substr limits it to the
        // end of the message.
        cut.append(CutQuote(message.substr(open + 1, close - (open + 1))));
        if (close == std::string_view::npos) return cut;
        cut.push_back('\'');
        at = close + 1;
    }
    return cut.append(message.substr(at));
}

std::string_view OverSizeWhat(const Origin& origin) {
    return origin.setting ? "a setting" : "a robot setup";
}

toml::table Parse(std::string_view text, const Origin& origin) {
    // Text beyond the bounds never reaches the parser.
    if (text.size() > kSetupBytesLimit)
        throw SetupError(origin.name + ": " + OverSizeReason(OverSizeWhat(origin)));
    // The check names only a line, while the parser's own errors below also give a column, as in
    // "robot.toml:3:7".
    if (const std::optional<TextRefusal> refusal = CheckSetupText(text))
        throw SetupError(origin.name + ":" + std::to_string(refusal->line) + ": " +
                         refusal->reason);
    try {
        return toml::parse(text, origin.name);
    } catch (const toml::parse_error& error) {
        std::string where = origin.name;
        if (!origin.setting)
            where += ":" + std::to_string(error.source().begin.line) + ":" +
                     std::to_string(error.source().begin.column);
        throw SetupError(where + ": " + CutQuotedParts(error.description()));
    }
}

// A bare word stands for text: `--set output.describe=line`.
bool IsBareWord(std::string_view value) {
    // An empty value is no word, so a setting that ends at "=" keeps the parser's error.
    if (value.empty()) return false;
    // The cast matters where char is signed: bytes of non-ASCII letters would be negative there,
    // count as control characters and make the word be refused.
    for (char c : value)
        if (static_cast<unsigned char>(c) <= ' ' ||
            std::string_view("\"'[]{}=,#").find(c) != std::string_view::npos)
            return false;
    return true;
}

void ApplySetting(const std::string& setting, RobotSetup& setup) {
    const Origin origin{"--set " + CutQuote(setting), true};
    if (setting.size() > kSetupBytesLimit)
        throw SetupError(origin.name + ": " + OverSizeReason(OverSizeWhat(origin)));
    // The first "=" ends the key, so the value may hold more of them. In "motion.smooth=5" the dot
    // is at 6 and the equals sign at 13, which gives "motion", "smooth" and "5". A dot found only
    // in the value does not count, and spaces around the names are not trimmed.
    const std::size_t equals = setting.find('=');
    const std::size_t dot = setting.find('.');
    if (equals == std::string::npos || dot == std::string::npos || dot > equals || dot == 0 ||
        dot + 1 == equals)
        throw SetupError(origin.name + ": takes TABLE.KEY=VALUE, such as placement.rotate_z=90");
    const std::string table = setting.substr(0, dot);
    const std::string key = setting.substr(dot + 1, equals - dot - 1);
    const std::string value = setting.substr(equals + 1);
    // Set as a TOML line of its own, so numbers, lists and inline tables in a setting follow the
    // same syntax as in a file.
    const std::string text = "value = " + value;
    toml::table parsed;
    if (const std::optional<TextRefusal> refusal = CheckSetupText(text)) {
        // A bare word that is not ASCII is text, as it was when the parser refused it.
        if (!refusal->notAscii || !IsBareWord(value))
            throw SetupError(origin.name + ": " + refusal->reason);
        parsed = toml::table{{"value", value}};
    } else {
        try {
            parsed = toml::parse(text, origin.name);
        } catch (const toml::parse_error& error) {
            // Parsing is tried first, so 90 stays a number and true a boolean; only what TOML
            // refuses, such as mm/min, falls back to text.
            if (!IsBareWord(value))
                throw SetupError(origin.name + ": " + CutQuotedParts(error.description()));
            parsed = toml::table{{"value", value}};
        }
    }
    // The entry points into `parsed`, which lives until this call returns. No origin is passed, so
    // errors inside a tool's table name the setting as well.
    ApplyEntry(Entry{table, key, parsed.get("value"), origin.name}, setup);
}

// Run after all values are in, because the file may give one corner and a setting the other. With
// only one corner there is nothing to compare.
void Check(const RobotSetup& setup, const std::string& name) {
    if (!setup.min || !setup.max) return;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Equal values are refused too: a min and max of 5 in z would leave a workspace without
        // height.
        if ((*setup.min)[axis] < (*setup.max)[axis]) continue;
        throw SetupError(name + ": workspace.min: must be below workspace.max in each axis, but " +
                         std::string(1, static_cast<char>('x' + axis)) + " " +
                         FormatRounded((*setup.min)[axis]) + " is not below " +
                         FormatRounded((*setup.max)[axis]));
    }
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

ToolTable::ToolTable() = default;
ToolTable::~ToolTable() = default;
ToolTable::ToolTable(const ToolTable&) = default;
ToolTable::ToolTable(ToolTable&&) noexcept = default;
ToolTable& ToolTable::operator=(const ToolTable&) = default;
ToolTable& ToolTable::operator=(ToolTable&&) noexcept = default;
bool ToolTable::operator==(const ToolTable&) const = default;

bool RobotSetup::Empty() const { return *this == RobotSetup{}; }

// Takes a point already placed in the robot's frame. Limits that are not set do not restrict, and
// a point exactly on a limit counts as inside.
bool RobotSetup::Reaches(const Point3& point) const {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (min && point[axis] < (*min)[axis]) return false;
        if (max && point[axis] > (*max)[axis]) return false;
    }
    if (reach) {
        // Squares are compared, which saves the root: with a reach of 5 the point (3, 4, 0) gives
        // 25 against 25 and is still reached.
        const double squared = point[0] * point[0] + point[1] * point[1] + point[2] * point[2];
        if (squared > *reach * *reach) return false;
    }
    return true;
}

// Works out the turn anew on each call; for many points, keep the result of Placing() as
// RobotMoves does.
Point3 RobotSetup::Place(const Point3& point) const { return Placing()(point); }

RobotSetup::Turn RobotSetup::Placing() const {
    double cosine = 1;
    double sine = 0;
    if (rotateZ) {
        // Quarter turns exactly: cos 90 degrees is 6e-17 in doubles, which would move a point on
        // the axis.
        const double turns = *rotateZ / 90;
        if (turns == std::floor(turns)) {
            // fmod keeps the sign, so 4 is added before the remainder is taken: -90 degrees is -1
            // turn, then 3, with cosine 0 and sine -1; 450 degrees is 5 turns, then 1, the same as
            // 90.
            const auto quarter = static_cast<long long>(std::fmod(turns, 4.0) + 4) % 4;
            constexpr double kCos[] = {1, 0, -1, 0};
            constexpr double kSin[] = {0, 1, 0, -1};
            cosine = kCos[quarter];
            sine = kSin[quarter];
        } else {
            const double radians = *rotateZ * kPi / 180;
            cosine = std::cos(radians);
            sine = std::sin(radians);
        }
    }
    // Without an offset the zero point stands in, so a setup with neither value gives cosine 1,
    // sine 0 and no shift.
    return {cosine, sine, offset.value_or(Point3{})};
}

SetupResult ReadRobotSetup(std::string_view text, std::string_view name,
                           const std::vector<std::string>& settings) {
    SetupResult result;
    try {
        const Origin origin{ShownName(name), false};
        // With neither name nor text there is no file, and the settings start from an empty setup.
        if (!name.empty() || !text.empty()) ApplyTable(Parse(text, origin), origin, result.setup);
        for (const std::string& setting : settings) ApplySetting(setting, result.setup);
        Check(result.setup, name.empty() ? "--set" : ShownName(name));
    } catch (const SetupError& error) {
        // Values applied before the error are dropped, so a failed result never carries half a
        // setup.
        result.setup = {};
        result.error = error.Message();
    }
    return result;
}

SetupResult LoadRobotSetup(const std::string& path, const std::vector<std::string>& settings) {
    if (path.empty()) return ReadRobotSetup({}, {}, settings);
    // With an error code, is_directory does not throw for a missing path; it gives false and the
    // failed open below reports the reason.
    std::error_code error;
    // Going through char8_t makes the path be taken as UTF-8 on Windows as well, where plain char
    // would mean the local code page.
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    // Asked before opening because on some systems a folder opens as a stream and fails only when
    // read.
    if (std::filesystem::is_directory(file, error)) return {{}, ShownName(path) + ": is a folder"};
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open())
        return {{}, ShownName(path) + ": cannot be opened (" + std::strerror(errno) + ")"};
    // Read as far as a byte past the bound, whatever the file's size: a file that grows, or a
    // pipe, tells none.
    std::string text;
    char block[16 << 10];
    // The last block is usually short and sets the stream's fail state, so the loop goes by gcount
    // and still appends it. It ends once the text is past the limit, at most one block over.
    while (text.size() <= kSetupBytesLimit && in.read(block, sizeof block).gcount() > 0)
        text.append(block, static_cast<std::size_t>(in.gcount()));
    // The end of the file sets only the eof and fail bits; bad means that the reading itself broke
    // off.
    if (in.bad()) return {{}, ShownName(path) + ": cannot be read"};
    if (text.size() > kSetupBytesLimit)
        return {{}, ShownName(path) + ": " + OverSizeReason("a robot setup")};
    return ReadRobotSetup(text, path, settings);
}

// The counterpart of ReadRobotSetup: only values that are set are written, so unset ones stay
// unset when read back. A key added to the rules needs its line here too, or it is lost on
// writing.
std::string WriteRobotSetup(const RobotSetup& setup) {
    std::string text;
    const auto number = [](double value) {
        char digits[64];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        std::string written(digits, end);
        // A whole number is written as one: TOML reads it back as the same value.
        return written;
    };
    const auto three = [&](const Point3& point) {
        std::string list = "[";
        for (std::size_t i = 0; i < 3; ++i)
            list.append(i == 0 ? "" : ", ").append(number(point[i]));
        return list + "]";
    };
    // `any` has to be true whenever a key of the table follows; otherwise that key would be
    // written under the table before it.
    const auto table = [&](std::string_view name, bool any) {
        if (!any) return;
        if (!text.empty()) text += "\n";
        text.append("[").append(name).append("]\n");
    };
    // The value must already be TOML text, so callers put the quotes around words themselves.
    const auto key = [&](std::string_view name, const std::string& value) {
        text.append(name).append(" = ").append(value).append("\n");
    };
    table("placement", setup.Places());
    if (setup.offset) key("offset", three(*setup.offset));
    if (setup.rotateZ) key("rotate_z", number(*setup.rotateZ));
    table("tool", setup.orientation.has_value());
    if (setup.orientation) key("orientation", three(*setup.orientation));
    table("motion", setup.smooth || setup.maxVelocity || setup.rapidVelocity || setup.feedUnits ||
                        setup.tolerance || setup.maxAcceleration);
    if (setup.smooth) key("smooth", number(*setup.smooth));
    if (setup.maxVelocity) key("max_velocity", number(*setup.maxVelocity));
    if (setup.rapidVelocity) key("rapid_velocity", number(*setup.rapidVelocity));
    if (setup.feedUnits)
        key("feed_units", *setup.feedUnits == FeedUnits::kPerMinute ? "\"mm/min\"" : "\"as-is\"");
    if (setup.tolerance) key("tolerance", number(*setup.tolerance));
    if (setup.maxAcceleration) key("max_acceleration", number(*setup.maxAcceleration));
    table("extruder", setup.HasExtruder());
    if (setup.extruderAxis)
        key("axis", "\"e" + std::to_string(static_cast<int>(*setup.extruderAxis)) + "\"");
    if (setup.extruderScale) key("scale", number(*setup.extruderScale));
    table("workspace", setup.HasWorkspace());
    if (setup.min) key("min", three(*setup.min));
    if (setup.max) key("max", three(*setup.max));
    if (setup.reach) key("reach", number(*setup.reach));
    table("output", setup.describe || setup.maxMoves);
    if (setup.describe)
        key("describe", *setup.describe == Describe::kLine ? "\"line\"" : "\"none\"");
    if (setup.maxMoves) key("max_moves", std::to_string(*setup.maxMoves));
    table("tools", !setup.tools.byNumber.empty());
    // The diameter is written even when it is 0 because ApplyTool demands it; the orientation is
    // left out when 0. A line reads 3 = { diameter = 3.175, orientation = 2 }.
    for (const auto& [toolNumber, tool] : setup.tools.byNumber)
        key(std::to_string(toolNumber),
            "{ diameter = " + number(tool.diameter) +
                (tool.orientation != 0 ? ", orientation = " + std::to_string(tool.orientation)
                                       : std::string()) +
                " }");
    return text;
}

// `out` needs room for kNumberChars; no terminating zero is written, and the length is returned.
// In the middle range below, the count stays under 9e15, so that times 1000 it still fits a 64-bit
// integer.
std::size_t FormatRounded(double value, char* out) {
    const double scaled = std::round(value * 1e6);
    // Up to 15 digits: the decimal is the shortest text of the double nearest to it, as
    // std::to_chars would write it, so its digits are written directly (twice as fast, and
    // every placed coordinate is written so).
    if (std::fabs(scaled) < 1e15) {
        auto millionths = static_cast<std::int64_t>(scaled);
        char* p = out;
        // The sign is taken from the rounded count, not from `value`: -0.0000001 rounds to 0 and
        // is written "0", not "-0".
        if (millionths < 0) {
            *p++ = '-';
            millionths = -millionths;
        }
        const auto magnitude = static_cast<std::uint64_t>(millionths);
        // -12.3405 gives 12340500 millionths after the sign: 12 is written here and 340500 is left
        // as the fraction. A whole number leaves 0 and gets no point.
        p = std::to_chars(p, out + kNumberChars, magnitude / 1'000'000).ptr;
        auto fraction = static_cast<std::uint32_t>(magnitude % 1'000'000);
        if (fraction != 0) {
            *p++ = '.';
            char digits[6];
            // Filled from the right to all six places, which keeps leading zeros: 0.05 leaves
            // 50000 and becomes "050000".
            for (int i = 5; i >= 0; --i) {
                digits[i] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            // Trailing zeros are dropped, so "050000" ends as "05". The loop stops inside the
            // digits because the fraction is not 0.
            int length = 6;
            while (digits[length - 1] == '0') --length;
            std::memcpy(p, digits, static_cast<std::size_t>(length));
            p += length;
        }
        return static_cast<std::size_t>(p - out);
    }
    // FormatMillimetres counts in 10^-9 mm.
    if (std::fabs(scaled) < 9e15)
        return FormatMillimetres(static_cast<std::int64_t>(scaled) * 1000, out);
    // Beyond what a whole count of millionths holds: the shortest fixed text, never "-0".
    return static_cast<std::size_t>(
        std::to_chars(out, out + kNumberChars, value, std::chars_format::fixed).ptr - out);
}

std::string FormatRounded(double value) {
    char digits[kNumberChars];
    return std::string(digits, FormatRounded(value, digits));
}

}  // namespace gcode2xml
