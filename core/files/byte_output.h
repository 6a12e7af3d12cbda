// Where the bytes of a program go.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_error.h"

namespace gcode2xml {

// Room for bytes that are about to be written into it: not cleared when made (a megabyte
// cleared, and its pages touched, for nothing).
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size)
        : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// Write returns false once anything has failed.
class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    virtual bool Write(std::string_view bytes) = 0;
    // Writes the first `size` bytes of `buffer`. May take the buffer and leave another one of
    // at least the same size in its place, which saves a copy.
    virtual bool WriteBuffer(ByteBuffer& buffer, std::size_t size) {
        return Write(std::string_view(buffer.data(), size));
    }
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
    // The file error of the first failed write.
    const std::optional<FileError>& Error() const { return error_; }

private:
    int fd_;
    std::optional<FileError> error_;
};

}  // namespace gcode2xml
