#include "core/program/program_parts.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace gcode2xml {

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

std::vector<std::size_t> SplitTable(const MoveTable& table, std::size_t maxMoves) {
    return SplitRows(table.Rows(), maxMoves, [&](std::size_t row) { return table.Rapid(row); });
}

std::size_t PartCount(const MoveTable& table, const RobotSetup& setup) {
    if (!setup.maxMoves || table.Rows() <= *setup.maxMoves) return 1;
    return SplitTable(table, *setup.maxMoves).size();
}

PartsResult WriteProgramParts(const std::string& path, const MoveTable& table,
                              const RobotSetup& setup, Durability durability) {
    const ProgramStyle style = StyleOf(setup);
    std::vector<std::size_t> starts = {0};
    if (setup.maxMoves && table.Rows() > *setup.maxMoves)
        starts = SplitTable(table, *setup.maxMoves);
    const bool split = starts.size() > 1;
    PartsResult result;
    std::vector<std::unique_ptr<ReplacingFile>> files;
    for (std::size_t part = 0; part < starts.size(); ++part) {
        const std::size_t last = part + 1 < starts.size() ? starts[part + 1] : table.Rows();
        WrittenPart written{split ? PartPath(path, part + 1) : path, 0};
        auto file = std::make_unique<ReplacingFile>(durability);
        if (auto error = file->Open(written.path)) {
            result.error = std::move(error);
            return result;  // the parts written so far go with their files
        }
        bool ok = true;
        written.count = WriteProgramRows(*file, table, starts[part], last, style, ok);
        files.push_back(std::move(file));
        result.parts.push_back(std::move(written));
    }
    result.error = ReplacingFile::CommitAll(files, &result.recoveries);
    return result;
}

std::vector<std::string> StaleParts(const std::string& path, std::size_t parts) {
    std::vector<std::string> stale;
    const auto exists = [](const std::string& name) {
        std::error_code error;
        return std::filesystem::exists(std::u8string(name.begin(), name.end()), error);
    };
    if (parts > 1 && exists(path)) stale.push_back(path);
    for (std::size_t part = parts > 1 ? parts + 1 : 1;; ++part) {
        const std::string name = PartPath(path, part);
        if (!exists(name)) break;
        stale.push_back(name);
    }
    return stale;
}

PartWriter::PartWriter(std::string path, const ProgramStyle& style, std::size_t maxMoves,
                       Durability durability)
    : path_(std::move(path)),
      style_(style),
      maxMoves_(std::max<std::size_t>(maxMoves, 1)),
      durability_(durability),
      writer_(bytes_, style_) {
    moves_.reserve(maxMoves_ + 1);
    writing_ = std::thread([this] { WriteQueued(); });
}

PartWriter::~PartWriter() { StopWriting(); }

void PartWriter::Queue(ReplacingFile& file, std::string bytes) {
    std::unique_lock lock(mutex_);
    // Two parts at most wait: memory stays at a few parts' bytes.
    changed_.wait(lock, [this] { return queued_.size() < 2; });
    queued_.emplace_back(&file, std::move(bytes));
    changed_.notify_all();
}

void PartWriter::WriteQueued() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        if (queued_.empty()) return;
        auto [file, bytes] = std::move(queued_.front());
        lock.unlock();
        file->Write(bytes);  // a failure is the file's to report at Commit
        bytes.clear();
        lock.lock();
        spare_.push_back(std::move(bytes));
        queued_.pop_front();
        changed_.notify_all();
    }
}

void PartWriter::StopWriting() {
    if (!writing_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writing_.join();
}

void PartWriter::AddMove(const Move& move, std::size_t line) {
    if (result_.error) return;
    const std::array<std::string_view, 5> values = {move.x, move.y, move.z, move.velocity,
                                                    move.acceleration};
    Buffered buffered{text_.size(), {}, line, move.rapid};
    for (std::size_t i = 0; i < values.size(); ++i) {
        buffered.length[i] = values[i].size();
        text_.append(values[i]);
    }
    moves_.push_back(buffered);
    if (moves_.size() <= maxMoves_) return;
    // One move more than a part holds: the first part ends where the rule says.
    const std::size_t end =
        PartEnd(0, maxMoves_, [&](std::size_t row) { return moves_[row].rapid; });
    WritePart(end, PartPath(path_, files_.size() + 1));
    // The moves left begin the next part.
    const std::size_t kept = moves_[end].text;
    text_.erase(0, kept);
    moves_.erase(moves_.begin(), moves_.begin() + static_cast<std::ptrdiff_t>(end));
    for (Buffered& left : moves_) left.text -= kept;
}

void PartWriter::WritePart(std::size_t count, const std::string& path) {
    auto file = std::make_unique<ReplacingFile>(durability_);
    if (auto error = file->Open(path)) {
        result_.error = std::move(error);
        return;
    }
    if (!files_.empty()) {
        // A buffer of a part already written takes the next one: no new pages to clear.
        const std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            bytes_.text = std::move(spare_.back());
            spare_.pop_back();
        }
        writer_.Restart();
    }
    XmlProgramWriter& writer = writer_;
    for (std::size_t i = 0; i < count; ++i) {
        const Buffered& buffered = moves_[i];
        std::array<std::string_view, 5> values;
        std::size_t at = buffered.text;
        for (std::size_t v = 0; v < values.size(); ++v) {
            values[v] = std::string_view(text_).substr(at, buffered.length[v]);
            at += buffered.length[v];
        }
        writer.AddMove(Move{.x = values[0],
                            .y = values[1],
                            .z = values[2],
                            .velocity = values[3],
                            .acceleration = values[4],
                            .rapid = buffered.rapid},
                       buffered.line);
    }
    writer.Finish();
    Queue(*file, std::exchange(bytes_.text, {}));
    files_.push_back(std::move(file));
    result_.parts.push_back({path, writer.Count()});
}

PartsResult PartWriter::Finish() {
    if (!result_.error)
        WritePart(moves_.size(), files_.empty() ? path_ : PartPath(path_, files_.size() + 1));
    moves_.clear();
    text_.clear();
    StopWriting();
    return result_;
}

std::optional<FileError> PartWriter::Commit(std::vector<Recovery>* recoveries) {
    if (result_.error) return result_.error;
    return ReplacingFile::CommitAll(files_, recoveries);
}

std::string PartPath(std::string_view path, std::size_t part) {
    char number[24];
    std::snprintf(number, sizeof number, "-%03zu", part);
    const auto separator = path.find_last_of("\\/:");
    const std::size_t componentStart = separator == std::string_view::npos ? 0 : separator + 1;
    const auto dot = path.rfind('.');
    const std::size_t at =
        dot != std::string_view::npos && dot > componentStart ? dot : path.size();
    std::string named(path.substr(0, at));
    named += number;
    named += path.substr(at);
    return named;
}

}  // namespace gcode2xml
