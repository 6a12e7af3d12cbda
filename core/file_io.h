// Reading and writing whole files, with failures as the system's file error message.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gcode2xml {

// Where written bytes go. Write returns false once anything has failed.
class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    virtual bool Write(std::string_view bytes) = 0;
    // Writes the first `size` bytes of `buffer`. May take the buffer and leave another one of
    // at least the same size in its place, which saves a copy.
    virtual bool WriteBuffer(std::string& buffer, std::size_t size) {
        return Write(std::string_view(buffer.data(), size));
    }
};

// A file that replaces `path` only when it is complete: the bytes go to a temporary file in
// the same folder, which Commit renames over `path`. Until then, and whenever anything fails,
// an earlier file at `path` stays as it was and no temporary file is left behind.
class ReplacingFile final : public ByteOutput {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() override;

    // The file error message when the file cannot be created.
    std::optional<std::string> Open(const std::string& path);
    bool Write(std::string_view bytes) override;
    // Makes the file durable and puts it in place; the file error message on failure.
    std::optional<std::string> Commit();

private:
    void Discard();

    std::string target_;
    std::string temporary_;
    std::optional<std::string> error_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Bytes kept in memory.
class StringOutput final : public ByteOutput {
public:
    bool Write(std::string_view bytes) override {
        text.append(bytes);
        return true;
    }
    std::string text;
};

// Standard output, or any descriptor the caller owns.
class DescriptorOutput final : public ByteOutput {
public:
    explicit DescriptorOutput(int fd) : fd_(fd) {}
    bool Write(std::string_view bytes) override;
    // The file error message of the first failed write.
    const std::optional<std::string>& Error() const { return error_; }

private:
    int fd_;
    std::optional<std::string> error_;
};

// Writes on a thread of its own, so that making the bytes and writing them overlap. Each Write
// copies the bytes; at most a few pieces wait at a time.
class AsyncOutput final : public ByteOutput {
public:
    explicit AsyncOutput(ByteOutput& target);
    AsyncOutput(const AsyncOutput&) = delete;
    AsyncOutput& operator=(const AsyncOutput&) = delete;
    ~AsyncOutput() override;

    bool Write(std::string_view bytes) override;
    bool WriteBuffer(std::string& buffer, std::size_t size) override;
    // Waits until every piece is written; false when any write failed.
    bool Finish();

private:
    struct Piece {
        std::string bytes;
        std::size_t size = 0;
    };
    void Run();
    bool Queue(Piece piece);

    ByteOutput& target_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pending_;
    std::vector<std::string> spare_;
    bool finishing_ = false;
    bool failed_ = false;
    std::thread thread_;
};

struct ReadResult {
    std::string bytes;
    std::optional<std::string> error;  // the file error message
};

// The bytes of the file up to the first Ctrl-Z (0x1A), unconverted. When reading fails midway,
// `bytes` holds the whole lines read before the failure.
ReadResult ReadTextFile(const std::string& path);

// The bytes of an open descriptor (standard input), with the same rules.
ReadResult ReadTextDescriptor(int fd);

}  // namespace gcode2xml
