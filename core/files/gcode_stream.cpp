#include "core/files/gcode_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gcode2xml {

namespace {

constexpr char kCtrlZ = '\x1A';

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The last byte of `size` at `text` that ends a line whose end is known, +1: after an LF, or
// after a CR followed by another byte (a CR last may be the first of a CR LF); 0 for none.
std::size_t CutAfterLastLine(const char* text, std::size_t size) {
    for (std::size_t i = size; i > 0; --i) {
        const char c = text[i - 1];
        if (c == '\n' || (c == '\r' && i < size)) return i;
    }
    return 0;
}

// The line ends in `text` (LF, CR, CR LF as one), `last` the byte before it, then its last.
std::size_t CountLineEnds(std::string_view text, char& last) {
    std::size_t ends = 0;
    for (const char c : text) {
        if (c == '\r' || (c == '\n' && last != '\r')) ++ends;
        last = c;
    }
    return ends;
}

}  // namespace

#ifndef _WIN32

struct GCodeStream::Status {
    struct stat st {};
};

namespace {

FileError PosixError(int err, IoStep step, std::string_view path = {}) {
    return {FileErrorMessage(PosixRuntimeText(err, step, path)), PosixReason(err)};
}

}  // namespace

#else

struct GCodeStream::Status {};

#endif

GCodeStream::GCodeStream(std::uint64_t limit, std::size_t blockSize)
    : limit_(limit), blockSize_(std::max<std::size_t>(blockSize, 1)) {}

GCodeStream::~GCodeStream() {
#ifndef _WIN32
    if (owned_ && !closed_) ::close(fd_);
#endif
}

std::optional<FileError> GCodeStream::Open(const std::string& path) {
#ifndef _WIN32
    if (path.empty()) return PosixError(ENOENT, IoStep::OpenRead);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return PosixError(errno, IoStep::OpenRead, path);
    owned_ = true;
    status_ = std::make_unique<Status>();
    if (::fstat(fd_, &status_->st) != 0) return PosixError(errno, IoStep::Read);
    if (S_ISDIR(status_->st.st_mode)) return PosixError(EISDIR, IoStep::OpenRead);
    const bool regular = S_ISREG(status_->st.st_mode);
    return Start(regular, regular ? static_cast<std::uint64_t>(status_->st.st_size) : 0);
#else
    whole_ = ReadGCodeFile(path, limit_);
    return whole_->error;
#endif
}

std::optional<FileError> GCodeStream::OpenDescriptor(int fd) {
#ifndef _WIN32
    fd_ = fd;
    status_ = std::make_unique<Status>();
    // A file given as standard input tells its size, as a named one does.
    std::uint64_t size = 0;
    const bool regular = ::fstat(fd, &status_->st) == 0 && S_ISREG(status_->st.st_mode);
    if (regular) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && at < status_->st.st_size)
            size = static_cast<std::uint64_t>(status_->st.st_size - at);
    }
    return Start(regular, size);
#else
    whole_ = ReadGCodeDescriptor(fd, limit_);
    return whole_->error;
#endif
}

std::optional<FileError> GCodeStream::Start(bool regular, std::uint64_t size) {
    regular_ = regular;
    if (size > limit_) return TooLargeError(limit_);
    sizeHint_ = static_cast<std::size_t>(size);
    try {
        // A small file is read into a buffer of its size and the one byte that finds its end.
        Grow(static_cast<std::size_t>(
            std::min<std::uint64_t>(blockSize_, regular ? size + 1 : blockSize_)));
        // The first bytes tell the encoding. (A pipe may give the mark's first byte alone.)
        bool atEnd = false;
        for (;;) {
            if (end_ == capacity_) Grow(capacity_ * 2);
            const std::ptrdiff_t got = ReadSome(buffer_.get() + end_, capacity_ - end_);
            if (got < 0) return error_;
            end_ += static_cast<std::size_t>(got);
            atEnd = got == 0;
            if (atEnd) break;
            if (!MayStartUtf16Mark(std::string_view(buffer_.get(), end_))) break;
        }
        if (const TextEncoding encoding = EncodingOf(std::string_view(buffer_.get(), end_));
            encoding != TextEncoding::kBytes) {
            // A UTF-16 file is decoded as it is read: its units after the mark wait in raw_.
            encoding_ = encoding;
            rawCapacity_ = std::max<std::size_t>(capacity_, 64);
            raw_.reset(new char[rawCapacity_]);
            rawSize_ = end_ - kUtf16MarkSize;
            std::memcpy(raw_.get(), buffer_.get() + kUtf16MarkSize, rawSize_);
            rawBytes_ = end_;
            rawEnded_ = atEnd || rawBytes_ > limit_;
            end_ = 0;
            if (capacity_ < 64) Grow(64);
            return std::nullopt;
        }
        if (end_ == 0) ended_ = true;
        Took(0, end_);
        if (ended_) Ended();
        return error_;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    error_ = OutOfMemoryError();
    return error_;
}

void GCodeStream::Grow(std::size_t capacity) {
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (end_ > begin_) std::memcpy(grown.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    buffer_ = std::move(grown);
    capacity_ = capacity;
}

std::ptrdiff_t GCodeStream::ReadSome(char* into, std::size_t size) {
#ifndef _WIN32
    for (;;) {
        const ssize_t got = ::read(fd_, into, size);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        error_ = PosixError(errno, IoStep::Read);
        return -1;
    }
#else
    (void)into;
    (void)size;
    return 0;
#endif
}

void GCodeStream::Took(std::size_t at, std::size_t size) {
    const char* const bytes = buffer_.get() + at;
    nulBytes_.Take(std::string_view(bytes, size));
    const void* z = std::memchr(bytes, kCtrlZ, size);
    if (z) {
        const auto text = static_cast<std::size_t>(static_cast<const char*>(z) - bytes);
        afterCtrlZ_.Take(std::string_view(bytes + text + 1, size - text - 1));
        ctrlZ_ = true;
        ended_ = true;
        end_ = at + text;
        textBytes_ += text;
        ReadPastCtrlZ(size - text);
    } else {
        textBytes_ += size;
        if (size == 0) ended_ = true;
    }
    if (textBytes_ > limit_) {
        error_ = TooLargeError(limit_);
        ended_ = true;
    }
}

void GCodeStream::ReadPastCtrlZ(std::uint64_t alreadyRead) {
    // A failure reading the rest leaves the text whole: it ended at the Ctrl-Z. An endless input
    // is read no further than any other. The rest goes through the buffer's free room, or a
    // block of its own when the room is small.
    std::unique_ptr<char[]> own;
    char* room = buffer_.get() + end_;
    std::size_t roomSize = capacity_ - end_;
    if (roomSize < (64 << 10)) {
        roomSize = std::min<std::size_t>(blockSize_, 1 << 20);
        own.reset(new char[roomSize]);
        room = own.get();
    }
    const std::optional<FileError> kept = error_;
    for (std::uint64_t read = alreadyRead; read <= limit_;) {
        const std::ptrdiff_t more = ReadSome(room, roomSize);
        if (more <= 0) break;
        read += static_cast<std::uint64_t>(more);
        const std::string_view piece(room, static_cast<std::size_t>(more));
        nulBytes_.Take(piece);
        afterCtrlZ_.Take(piece);
    }
    error_ = kept;
}

void GCodeStream::Ended() {
    if (closed_) return;
    closed_ = true;
#ifndef _WIN32
    if (regular_ && !error_ && status_) {
        struct stat now {};
        const struct stat& before = status_->st;
        changed_ = ::fstat(fd_, &now) == 0 &&
                   (now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                    now.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
    }
    if (owned_) ::close(fd_);
#endif
}

GCodeStream::Fill GCodeStream::FillBytes() {
    if (end_ == capacity_) return Fill::kFull;
    const std::ptrdiff_t got = ReadSome(buffer_.get() + end_, capacity_ - end_);
    if (got < 0) return Fill::kFailed;
    const std::size_t at = end_;
    end_ += static_cast<std::size_t>(got);
    Took(at, static_cast<std::size_t>(got));
    return Fill::kFilled;
}

bool GCodeStream::ReadUnits(std::size_t most) {
    if (rawEnded_ || rawSize_ >= most) return true;
    if (rawCapacity_ < most) {
        std::unique_ptr<char[]> grown(new char[most]);
        std::memcpy(grown.get(), raw_.get(), rawSize_);
        raw_ = std::move(grown);
        rawCapacity_ = most;
    }
    // No more than one byte beyond the limit is read, as when the file is read whole.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::min(most - rawSize_, blockSize_), limit_ + 1 - std::min(rawBytes_, limit_ + 1)));
    const std::ptrdiff_t got = want == 0 ? 0 : ReadSome(raw_.get() + rawSize_, want);
    if (got < 0) return false;
    rawSize_ += static_cast<std::size_t>(got);
    rawBytes_ += static_cast<std::uint64_t>(got);
    if (got == 0 || rawBytes_ > limit_) rawEnded_ = true;
    return true;
}

std::size_t GCodeStream::WholeUnits(std::size_t size) const {
    if (rawEnded_ && size == rawSize_) return size;
    // A last odd byte, or a high surrogate, may be completed by the next bytes.
    std::size_t whole = size & ~std::size_t{1};
    if (whole >= 2) {
        const char32_t last =
            detail::Unit(raw_.get() + whole - 2, encoding_ == TextEncoding::kUtf16Be);
        if (detail::IsHighSurrogate(last)) whole -= 2;
    }
    return whole;
}

void GCodeStream::DropUnits(std::size_t used) {
    std::memmove(raw_.get(), raw_.get() + used, rawSize_ - used);
    rawSize_ -= used;
}

GCodeStream::Fill GCodeStream::FillUtf16() {
    const std::size_t room = capacity_ - end_;
    if (room < 16) return Fill::kFull;
    // A unit makes at most 3 bytes of UTF-8 (a pair of them 4): the units of 2/3 of the room.
    const std::size_t most = (room - 8) / 3 * 2;
    if (!ReadUnits(most)) return Fill::kFailed;
    const std::size_t take = WholeUnits(std::min(rawSize_, most));
    decoded_.clear();
    const Utf16Decoding decoding =
        DecodeUtf16(std::string_view(raw_.get(), take), encoding_, decoded_);
    if (decoding.replaced != 0 && undecodable_.count == 0) {
        // The line of the first: the line ends before it, and 1 (LineAfter).
        const std::size_t ends =
            lineEnds_ + CountLineEnds(std::string_view(decoded_).substr(0, decoding.firstReplaced),
                                      lastDecoded_);
        undecodable_.firstLine = ends + 1;
    } else if (undecodable_.count == 0) {
        lineEnds_ += CountLineEnds(decoded_, lastDecoded_);
    }
    undecodable_.count += decoding.replaced;
    std::memcpy(buffer_.get() + end_, decoded_.data(), decoded_.size());
    end_ += decoded_.size();
    textBytes_ += decoded_.size();
    if (decoding.ctrlZ) {
        ctrlZ_ = true;
        ended_ = true;
        DropUnits(decoding.used + 2);
        // The rest is read only to tell whether it holds text; a failure leaves the text whole.
        const std::optional<FileError> kept = error_;
        for (;;) {
            const std::size_t units = WholeUnits(rawSize_);
            ForEachUtf16(std::string_view(raw_.get(), units), encoding_, [&](char32_t c, bool) {
                afterCtrlZ_.TakeCharacter(c);
                return true;
            });
            DropUnits(units);
            if (rawEnded_ && rawSize_ == 0) break;
            if (!ReadUnits(std::max<std::size_t>(rawCapacity_, 64))) break;
        }
        error_ = kept;
        return Fill::kFilled;
    }
    DropUnits(take);
    if (rawEnded_ && rawSize_ == 0) {
        ended_ = true;
        if (rawBytes_ > limit_) error_ = TooLargeError(limit_);
    }
    return Fill::kFilled;
}

std::string_view GCodeStream::Next() {
    if (whole_) {
        if (wholeGiven_ || error_) return {};
        wholeGiven_ = true;
        return whole_->bytes;
    }
    if (error_) return {};
    try {
        for (;;) {
            if (ended_) {
                if (end_ == begin_) return {};
                const std::string_view piece(buffer_.get() + begin_, end_ - begin_);
                begin_ = end_;
                lastByte_ = piece.back();
                return piece;
            }
            // What was handed over goes; the line it cut moves to the front.
            if (begin_ > 0) {
                std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
            }
            while (!ended_) {
                const Fill fill = raw_ ? FillUtf16() : FillBytes();
                if (fill == Fill::kFailed) {
                    ended_ = true;
                    Ended();
                    return {};
                }
                if (fill == Fill::kFull) break;
            }
            if (ended_) {
                Ended();
                if (error_) return {};
                continue;
            }
            const std::size_t cut = CutAfterLastLine(buffer_.get(), end_);
            if (cut == 0) {
                // A line longer than the buffer grows it: by doubling, but straight to one byte
                // beyond the limit where doubling would pass it (an endless line, /dev/zero, is
                // then too large with no more memory than that).
                // (UTF-16's limit is of its units, which the text may outgrow by half.)
                const std::uint64_t doubled = std::max<std::uint64_t>(capacity_ * 2, blockSize_);
                Grow(static_cast<std::size_t>(raw_ ? doubled : std::min(doubled, limit_ + 1)));
                continue;
            }
            begin_ = cut;
            lastByte_ = buffer_[cut - 1];
            return {buffer_.get(), cut};
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    error_ = OutOfMemoryError();
    ended_ = true;
    Ended();
    return {};
}

ReadResult GCodeStream::Result(std::size_t lines) const {
    if (whole_) {
        ReadResult result = *whole_;
        result.bytes.clear();
        return result;
    }
    ReadResult result;
    result.error = error_;
    result.encoding = raw_ ? encoding_ : TextEncoding::kBytes;
    result.undecodable = undecodable_;
    result.ctrlZ = ctrlZ_;
    result.nulBytes = nulBytes_.Count();
    result.changed = changed_;
    // The line after the text: where a Ctrl-Z stands (LineAfter).
    const bool terminated = textBytes_ == 0 || IsLineEnd(lastByte_);
    if (ctrlZ_ && afterCtrlZ_.Lines() != 0)
        result.textAfterCtrlZ = {.count = afterCtrlZ_.Lines(),
                                 .firstLine = terminated ? lines + 1 : lines};
    if (!ctrlZ_ && !terminated) result.unterminated = {.count = 1, .firstLine = lines};
    return result;
}

}  // namespace gcode2xml
