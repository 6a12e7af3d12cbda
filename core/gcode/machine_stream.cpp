// Machine reading of a text in pieces, and of the lines after a program's end, which are only
// told.
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/gcode/machine.h"
#include "core/gcode/machine_reader.h"

namespace gcode2xml {

namespace {

using machine::Block;
using machine::LineKind;

// Where the line after `line`, a line of `piece`, begins: past its line end.
const char* LineAfter(std::string_view piece, std::string_view line) {
    const char* p = line.data() + line.size();
    const char* const end = piece.data() + piece.size();
    if (p < end && *p == '\r' && p + 1 < end && p[1] == '\n') return p + 2;
    return p < end ? p + 1 : p;
}

// The move lines among the lines of `text` (IsMoveAfterEnd): their count, the first's index
// (from 0), and the lines.
struct AfterEnd {
    std::size_t moves = 0;
    std::size_t first = 0;
    std::size_t lines = 0;
};

AfterEnd CountMoves(std::string_view text) {
    AfterEnd counted;
    Block block;
    const char* const readable = text.data() + text.size();
    ForEachLine(text, [&](std::string_view line) {
        if (machine::IsMoveAfterEnd(
                machine::ReadBlock(line, readable, block, machine::kValuedWords), block) &&
            counted.moves++ == 0)
            counted.first = counted.lines;
        ++counted.lines;
    });
    return counted;
}

// Below this, the lines after the end are read on one thread.
constexpr std::size_t kSplitSize = 256 << 10;

// Tells the move lines among the lines of `text`, which follow line `lineNumber` after the
// program's end, and counts its lines into `lineNumber`. Each line is read alone, so a large
// text is read in two halves on two threads (a file that ends early is mostly such lines).
void TellAfterEnd(std::string_view text, std::size_t& lineNumber, machine::MachineReader& reader) {
    std::string_view first = text;
    std::string_view second;
    if (text.size() >= kSplitSize) {
        const std::size_t half = text.size() / 2;
        const char* const end = text.data() + text.size();
        const auto* found =
            static_cast<const char*>(std::memchr(text.data() + half, '\n', text.size() - half));
        if (!found)
            found = static_cast<const char*>(
                std::memchr(text.data() + half, '\r', text.size() - half - 1));
        if (found && found + 1 < end) {
            const auto cut = static_cast<std::size_t>(found + 1 - text.data());
            first = text.substr(0, cut);
            second = text.substr(cut);
        }
    }
    AfterEnd later;
    std::exception_ptr failure;
    std::thread other;
    if (!second.empty()) {
        try {
            other = std::thread([&] {
                try {
                    later = CountMoves(second);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            first = text;
        }
    }
    AfterEnd before;
    try {
        before = CountMoves(first);
    } catch (...) {
        if (other.joinable()) other.join();
        throw;
    }
    if (other.joinable()) other.join();
    if (failure) std::rethrow_exception(failure);
    if (before.moves != 0) reader.TellMovesAfterEnd(before.moves, lineNumber + 1 + before.first);
    if (later.moves != 0)
        reader.TellMovesAfterEnd(later.moves, lineNumber + before.lines + 1 + later.first);
    lineNumber += before.lines + later.lines;
}

}  // namespace

[[gnu::flatten]] std::size_t ReadAsMachine(TextChunks& gcode, std::string_view velocity,
                                           std::string_view acceleration,
                                           const ReadingOptions& options, MoveSink& sink,
                                           TranslationNotes* notes) {
    TranslationNotes scratch;
    if (notes) notes->machineReading = true;
    machine::MachineReader reader(velocity, acceleration, options, sink, notes ? *notes : scratch);
    std::size_t lineNumber = 0;
    // The lines from the first O word, M98 or M99 on, which the flow runs once all are known:
    // views of a text that lasts, or of a copy of the pieces from that line on.
    const bool lasting = gcode.Lasting();
    std::vector<std::string_view> flowLines;
    std::string flowText;
    std::string_view flowPiece;
    bool first = true;
    for (std::string_view piece; !(piece = gcode.Next()).empty();) {
        // A byte-order mark says the text is UTF-8, which it is read as anyway. (A text of a
        // mark alone is still one line for the file's notes.)
        if (first && piece.starts_with("\xEF\xBB\xBF")) {
            piece.remove_prefix(3);
            if (piece.empty()) lineNumber = 1;
        }
        first = false;
        if (reader.FlowFrom() != 0) {
            flowText.append(piece);
            continue;
        }
        if (!lasting && reader.OnlyTellsFromNow()) {
            TellAfterEnd(piece, lineNumber, reader);
            continue;
        }
        const char* afterEnd = nullptr;
        ForEachLine(piece, [&](std::string_view line) {
            if (afterEnd) return;
            if (reader.FlowFrom() != 0) {
                if (lasting) flowLines.push_back(line);
                return;
            }
            reader.Read(piece, line, ++lineNumber);
            if (!lasting && reader.OnlyTellsFromNow()) {
                afterEnd = LineAfter(piece, line);
                return;
            }
            if (reader.FlowFrom() == 0) return;
            flowPiece = piece;
            if (lasting)
                flowLines.push_back(line);
            else
                flowText.assign(line.data(), static_cast<std::size_t>(piece.data() + piece.size() -
                                                                      line.data()));
        });
        if (afterEnd)
            TellAfterEnd(piece.substr(static_cast<std::size_t>(afterEnd - piece.data())),
                         lineNumber, reader);
        if (!lasting) reader.KeepTexts();
    }
    if (reader.FlowFrom() != 0) {
        if (!lasting) {
            ForEachLine(flowText, [&](std::string_view line) { flowLines.push_back(line); });
            flowPiece = flowText;
        }
        lineNumber = reader.FlowFrom() - 1 + flowLines.size();
        reader.RunFlow(flowPiece, flowLines);
    }
    reader.LeaveUnfinished();
    if (notes) notes->moves = reader.Moves();
    return lineNumber;
}

std::size_t ReadAsMachine(std::string_view gcode, std::string_view velocity,
                          std::string_view acceleration, const ReadingOptions& options,
                          MoveSink& sink, TranslationNotes* notes) {
    WholeText text(gcode);
    return ReadAsMachine(text, velocity, acceleration, options, sink, notes);
}

}  // namespace gcode2xml
