// Reading a G-code file a block at a time, so that its conversion holds a block of it, not the
// whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_error.h"
#include "core/files/file_io_common.h"
#include "core/files/gcode_file.h"
#include "core/text/text_chunks.h"

namespace gcode2xml {

// The G-code text of a regular file, a FIFO or standard input, handed over in pieces of about
// a block each (a longer line makes its piece longer), with what ReadGCodeFile tells of the
// file beside its text worked out on the way: the text ends at the first Ctrl-Z, the rest is
// read up to the limit only to tell whether it holds text, NUL bytes are counted in the first
// kTextCheckSize bytes, and a regular file is looked at for a change once it has ended. The
// buffer is reused from piece to piece and never cleared. A UTF-16 file (its byte-order mark
// first) is decoded as it is read, up to its first Ctrl-Z character.
class GCodeStream final : public TextChunks {
public:
    static constexpr std::size_t kBlockSize = 4 << 20;

    explicit GCodeStream(std::uint64_t limit = MaxInputSize(), std::size_t blockSize = kBlockSize);
    GCodeStream(const GCodeStream&) = delete;
    GCodeStream& operator=(const GCodeStream&) = delete;
    ~GCodeStream() override;

    // Opens the file at `path` (a FIFO's open waits for its writer, as cat's does) and reads its
    // first block: the file error, ReadGCodeFile's, when nothing of it can be read.
    std::optional<FileError> Open(const std::string& path);
    // The same for an open descriptor (standard input), which stays open.
    std::optional<FileError> OpenDescriptor(int fd);

    std::string_view Next() override;
    std::size_t SizeHint() const override { return sizeHint_; }

    // Once Next has given the empty piece: what ended the reading before the text's end (the
    // pieces were then not the whole text; ReadGCodeFile's error), or nothing.
    const std::optional<FileError>& Error() const { return error_; }
    // Once Next has given the empty piece: what ReadGCodeFile tells beside the text (`bytes`
    // stays empty), the lines of its notes found from `lines`, the text's count of lines.
    ReadResult Result(std::size_t lines) const;

private:
    // Reads into the buffer's free room: the bytes read, 0 at the end, -1 after a failure
    // (error_ set).
    std::ptrdiff_t ReadSome(char* into, std::size_t size);
    // Takes the `size` bytes just read at the buffer's `at`: NUL bytes, the Ctrl-Z, the limit.
    void Took(std::size_t at, std::size_t size);
    // Reads the rest after a Ctrl-Z, only to tell whether it holds text.
    void ReadPastCtrlZ(std::uint64_t alreadyRead);
    // The input has ended (or failed): the change of a regular file is looked for, and the file
    // closed.
    void Ended();
    std::optional<FileError> Start(bool regular, std::uint64_t size);
    void Grow(std::size_t capacity);
    // Reads into the buffer's free room, or decodes into it the units read: kFull when there is
    // no room, kFailed after a failure (error_ set).
    enum class Fill { kFilled, kFull, kFailed };
    Fill FillBytes();
    Fill FillUtf16();
    // Reads units until raw_ holds `most` bytes, the input ended or the limit was passed; false
    // after a failure.
    bool ReadUnits(std::size_t most);
    // Of the first `size` bytes of raw_, those of whole characters: a last odd byte or high
    // surrogate waits for the bytes after it, unless the input has ended there.
    std::size_t WholeUnits(std::size_t size) const;
    void DropUnits(std::size_t used);

    std::uint64_t limit_;
    std::size_t blockSize_;
    int fd_ = -1;
    bool owned_ = false;  // fd_ is closed at the end
    bool regular_ = false;
    struct Status;
    std::unique_ptr<Status> status_;  // of a regular file when its reading began
    std::size_t sizeHint_ = 0;

    std::unique_ptr<char[]> buffer_;  // not initialised: only bytes read are looked at
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // the text not handed over yet: [begin_, end_)
    std::size_t end_ = 0;
    bool ended_ = false;  // no more reads: the end, a Ctrl-Z or a failure
    bool closed_ = false;
    std::uint64_t textBytes_ = 0;  // of the text, up to a Ctrl-Z
    char lastByte_ = 0;            // the text's last, once any was handed over
    NulBytes nulBytes_;
    bool ctrlZ_ = false;
    TextAfterCtrlZ afterCtrlZ_;
    bool changed_ = false;
    std::optional<FileError> error_;
    // A UTF-16 file: the units read and not decoded yet (raw_ set), and what decoding found.
    TextEncoding encoding_ = TextEncoding::kBytes;
    std::unique_ptr<char[]> raw_;
    std::size_t rawCapacity_ = 0;
    std::size_t rawSize_ = 0;
    std::uint64_t rawBytes_ = 0;  // read, with the mark
    bool rawEnded_ = false;       // no more reads: the end, or the limit passed
    std::string decoded_;
    LineTally undecodable_;
    std::size_t lineEnds_ = 0;  // of the text decoded before the first undecodable unit
    char lastDecoded_ = 0;
    // The file read whole (Windows).
    std::optional<ReadResult> whole_;
    bool wholeGiven_ = false;
};

}  // namespace gcode2xml
