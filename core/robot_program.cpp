/*
 * Turns G-code into a table of moves as the robot setup wants them, then writes that table as one
 * program or several parts. During translation RobotMoves stands between the translator and the
 * table, rewriting points and velocities; its first error stops all further moves and is what
 * TranslateForRobot returns. Writing is a separate, later step that takes the finished table,
 * chooses where parts begin, and puts files in place only after the last one is written.
 */
#include "core/robot_program.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/decimal.h"
#include "core/replacing_file.h"
#include "core/translator.h"

namespace gcode2xml {

namespace {

// What the machine reading also takes as the farthest a coordinate may lie.
constexpr double kFarthest = 1e9;

}  // namespace

RobotMoves::RobotMoves(const RobotSetup& setup, bool machineReading, MoveSink& next,
                       TranslationNotes* notes)
    : setup_(setup),
      next_(next),
      notes_(notes),
      convertFeed_(!machineReading && setup.feedUnits == FeedUnits::kPerMinute),
      readPoint_(setup.Places() || setup.HasWorkspace()) {
    if (setup.rapidVelocity) rapidVelocity_.Set(*setup.rapidVelocity);
    if (setup.maxVelocity) {
        maxVelocity_.Set(*setup.maxVelocity);
        maxVelocityValue_ = *setup.maxVelocity;
    }
    if (notes_ && convertFeed_) notes_->feedConverted = true;
}

bool RobotMoves::Fail(std::size_t line, std::string text) {
    error_ = MoveError{line, std::move(text)};
    return false;
}

// The whole cell must be a number: an empty cell, trailing text or a value out of a double's range
// ends the translation with an error that quotes the cell.
std::optional<double> RobotMoves::Read(std::string_view name, std::string_view value,
                                       std::size_t line, std::string_view purpose) {
    const std::optional<double> number = ReadDecimal(value, kCellSyntax);
    if (!number)
        Fail(line, std::string(name) + " \"" + std::string(value) + "\" is no number, so it cannot " +
                       std::string(purpose));
    return number;
}

// The order matters: a rapid move first takes the setup's rapid velocity, other feeds are
// converted, and the cap comes last, so it applies to both and compares mm/s. A feed of 3000
// mm/min becomes 50; with a cap of 40 it is written as 40 and its line noted. The view returned
// points into the move's own text or into a member that a later move may overwrite.
std::optional<std::string_view> RobotMoves::Velocity(const Move& move, std::size_t line) {
    std::string_view velocity = move.velocity;
    std::optional<double> value;
    if (move.rapid && setup_.rapidVelocity) {
        velocity = rapidVelocity_.View();
        value = *setup_.rapidVelocity;
    } else if (convertFeed_ && move.feed) {
        value = Read("vel", velocity, line, "be converted from mm/min");
        if (!value) return std::nullopt;
        *value /= 60;
        velocity_.Set(*value);
        velocity = velocity_.View();
    }
    if (maxVelocityValue_) {
        // Text neither replaced nor converted is read only here, so without a cap it passes on as
        // written, number or not.
        if (!value) value = Read("vel", velocity, line, "be capped at max_velocity");
        if (!value) return std::nullopt;
        if (*value > *maxVelocityValue_) {
            if (notes_) notes_->velocityCapped.Add(line);
            velocity = maxVelocity_.View();
        }
    }
    return velocity;
}

void RobotMoves::AddMove(const Move& move, std::size_t line) {
    if (error_) return;
    Move out = move;
    if (readPoint_) {
        const std::string_view purpose =
            setup_.Places() ? "be placed" : "be checked against the workspace";
        // Each axis is read only if the one before succeeded, so the error kept is that of the
        // first bad axis.
        const auto x = Read("x", move.x, line, purpose);
        const auto y = x ? Read("y", move.y, line, purpose) : std::nullopt;
        const auto z = y ? Read("z", move.z, line, purpose) : std::nullopt;
        if (!z) return;
        const Point3 placed = setup_.Places() ? setup_.Place({*x, *y, *z}) : Point3{*x, *y, *z};
        // The comparison is negated so that a NaN, which fails every ordering test, is refused
        // along with values that are too large.
        for (double value : placed)
            if (!(std::fabs(value) <= kFarthest)) {
                Fail(line, "the placed point lies beyond 1000 km");
                return;
            }
        if (setup_.HasWorkspace() && !setup_.Reaches(placed) && notes_)
            notes_->outsideWorkspace.Add(line);
        // A setup with only a workspace leaves the coordinates' text as it came. Placed
        // coordinates are views into x_, y_ and z_, which the next move overwrites, so the
        // receiver must copy what it keeps.
        if (setup_.Places()) {
            x_.Set(placed[0]);
            y_.Set(placed[1]);
            z_.Set(placed[2]);
            out.x = x_.View();
            out.y = y_.View();
            out.z = z_.View();
        }
    }
    const auto velocity = Velocity(move, line);
    if (!velocity) return;
    out.velocity = *velocity;
    next_.AddMove(out, line);
}

std::optional<MoveError> TranslateForRobot(std::string_view gcode, std::string_view velocity,
                                           std::string_view acceleration, MoveTable& table,
                                           TranslationNotes* notes, const ReadingOptions& options,
                                           const RobotSetup& setup) {
    if (setup.Empty()) {
        TranslateIntoTable(gcode, velocity, acceleration, table, notes, options);
        return std::nullopt;
    }
    // Sized as TranslateIntoTable sizes it.
    table.Start(gcode.size() / 16, gcode.size() / 2);
    RobotMoves moves(setup, options.machine, table, notes);
    TranslateGCode(gcode, velocity, acceleration, moves, notes, options);
    // The table is finished after an error too and then holds just the moves before the refused
    // one, so callers must look at the returned error before using it.
    table.Finish();
    return moves.Error();
}

ProgramStyle StyleOf(const RobotSetup& setup) {
    ProgramStyle style;
    if (setup.smooth) style.smooth = FormatRounded(*setup.smooth);
    if (setup.orientation) {
        style.a = FormatRounded((*setup.orientation)[0]);
        style.b = FormatRounded((*setup.orientation)[1]);
        style.c = FormatRounded((*setup.orientation)[2]);
    }
    style.describeLines = setup.describe == Describe::kLine;
    return style;
}

// With at most 10 moves a part, the last two rows of a full part are searched: if rows 8 and 9 are
// both rapid, the next part begins at row 8; if neither is, at row 10.
std::vector<std::size_t> SplitTable(const MoveTable& table, std::size_t maxMoves) {
    return SplitRows(table.Rows(), maxMoves, [&](std::size_t row) { return table.Rapid(row); });
}

std::size_t PartCount(const MoveTable& table, const RobotSetup& setup) {
    if (!setup.maxMoves || table.Rows() <= *setup.maxMoves) return 1;
    return SplitTable(table, *setup.maxMoves).size();
}

PartsResult WriteProgramParts(const std::string& path, const MoveTable& table,
                              const RobotSetup& setup) {
    const ProgramStyle style = StyleOf(setup);
    std::vector<std::size_t> starts = {0};
    if (setup.maxMoves && table.Rows() > *setup.maxMoves)
        starts = SplitTable(table, *setup.maxMoves);
    const bool split = starts.size() > 1;
    PartsResult result;
    // Files stay here uncommitted until the last part is written, so an error in opening a later
    // part leaves none of them in place.
    std::vector<std::unique_ptr<ReplacingFile>> files;
    for (std::size_t part = 0; part < starts.size(); ++part) {
        const std::size_t last = part + 1 < starts.size() ? starts[part + 1] : table.Rows();
        WrittenPart written{split ? PartPath(path, part + 1) : path, 0};
        auto file = std::make_unique<ReplacingFile>();
        if (auto error = file->Open(written.path)) {
            result.error = std::move(error);
            return result;  // the parts written so far go with their files
        }
        bool ok = true;
        written.count = WriteProgramRows(*file, table, starts[part], last, style, ok);
        files.push_back(std::move(file));
        result.parts.push_back(std::move(written));
    }
    for (auto& file : files)
        if (auto error = file->Commit()) {
            result.error = std::move(error);
            return result;
        }
    return result;
}

std::vector<std::string> StaleParts(const std::string& path, std::size_t parts) {
    std::vector<std::string> stale;
    const auto exists = [](const std::string& name) {
        std::error_code error;
        return std::filesystem::exists(std::u8string(name.begin(), name.end()), error);
    };
    if (parts > 1 && exists(path)) stale.push_back(path);
    // The search ends at the first missing number. For a program now in 3 parts it begins at -004;
    // if -004 and -005 exist but -006 does not, those two are reported and a -007 is not looked
    // for.
    for (std::size_t part = parts > 1 ? parts + 1 : 1;; ++part) {
        const std::string name = PartPath(path, part);
        if (!exists(name)) break;
        stale.push_back(name);
    }
    return stale;
}

std::string PartPath(std::string_view path, std::size_t part) {
    char number[24];
    std::snprintf(number, sizeof number, "-%03zu", part);
    const auto separator = path.find_last_of("\\/:");
    const std::size_t componentStart = separator == std::string_view::npos ? 0 : separator + 1;
    // A dot counts as an extension only after the first character of the last path component. So
    // "a.b/part" becomes "a.b/part-001", and ".part" becomes ".part-001" rather than "-001.part".
    const auto dot = path.rfind('.');
    const std::size_t at =
        dot != std::string_view::npos && dot > componentStart ? dot : path.size();
    std::string named(path.substr(0, at));
    named += number;
    named += path.substr(at);
    return named;
}

}  // namespace gcode2xml
