// The G-code read a block at a time: the same text and the same notes as read whole, however
// the blocks fall.
#include "core/files/gcode_stream.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "core/conversion.h"
#include "core/files/file_error.h"
#include "core/files/gcode_file.h"
#include "core/gcode/translation_notes.h"
#include "core/program/move_stage.h"
#include "core/program/xml_writer.h"
#include "core/robot/robot_setup.h"
#include "core/text/lines.h"
#ifndef _WIN32
#include "tests/support/fifo.h"
#endif
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16.h"

#ifndef _WIN32
// Reads fail with EIO once this many bytes have been read; off when negative. The stream calls
// read() through the C library, which this definition stands in for in the test program.
static long failReadAfter = -1;

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    if (failReadAfter >= 0) {
        if (failReadAfter == 0) {
            errno = EIO;
            return -1;
        }
        count = std::min<size_t>(count, static_cast<size_t>(failReadAfter));
        const ssize_t got = real(fd, buffer, count);
        if (got > 0) failReadAfter -= got;
        return got;
    }
    return real(fd, buffer, count);
}
#endif

namespace gcode2xml {
namespace {

using testing::TempDir;

// What a stream handed over: its pieces, and its result for their lines.
struct Streamed {
    std::vector<std::string> pieces;
    std::optional<FileError> openError;
    ReadResult result;
};

Streamed ReadAll(GCodeStream& stream, std::optional<FileError> openError) {
    Streamed streamed;
    streamed.openError = std::move(openError);
    if (streamed.openError) return streamed;
    std::string text;
    for (std::string_view piece; !(piece = stream.Next()).empty();)
        streamed.pieces.emplace_back(piece);
    for (const std::string& piece : streamed.pieces) text += piece;
    std::size_t lines = 0;
    ForEachLine(text, [&](std::string_view) { ++lines; });
    streamed.result = stream.Result(lines);
    streamed.result.bytes = std::move(text);
    return streamed;
}

Streamed StreamFile(const std::string& path, std::size_t block) {
    GCodeStream stream(MaxInputSize(), block);
    auto error = stream.Open(path);
    return ReadAll(stream, std::move(error));
}

void ExpectSameTally(const LineTally& streamed, const LineTally& whole, const char* what) {
    EXPECT_EQ(streamed.count, whole.count) << what;
    EXPECT_EQ(streamed.firstLine, whole.firstLine) << what;
}

// The pieces join into the text read whole, each but the last ends a line without splitting a
// CR LF, and every note is the one read whole.
void ExpectAsWhole(const Streamed& streamed, const ReadResult& whole) {
    ASSERT_FALSE(streamed.openError) << streamed.openError->message;
    EXPECT_EQ(streamed.result.bytes, whole.bytes);
    for (std::size_t i = 0; i < streamed.pieces.size(); ++i) {
        const std::string& piece = streamed.pieces[i];
        ASSERT_FALSE(piece.empty());
        if (i + 1 == streamed.pieces.size()) break;
        EXPECT_TRUE(piece.back() == '\n' || piece.back() == '\r') << "piece " << i;
        EXPECT_FALSE(piece.back() == '\r' && streamed.pieces[i + 1].front() == '\n')
            << "a CR LF split after piece " << i;
    }
    EXPECT_EQ(streamed.result.error, whole.error);
    EXPECT_EQ(streamed.result.ctrlZ, whole.ctrlZ);
    EXPECT_EQ(streamed.result.encoding, whole.encoding);
    EXPECT_EQ(streamed.result.nulBytes, whole.nulBytes);
    EXPECT_EQ(streamed.result.changed, whole.changed);
    ExpectSameTally(streamed.result.textAfterCtrlZ, whole.textAfterCtrlZ, "text after Ctrl-Z");
    ExpectSameTally(streamed.result.undecodable, whole.undecodable, "undecodable");
    ExpectSameTally(streamed.result.unterminated, whole.unterminated, "unterminated");
}

struct StreamCase {
    const char* name;
    std::string bytes;
};

const StreamCase kCases[] = {
    {"LineEnds", "G1 X1\nG1 X2\n"},
    {"LongerThanABlock", "G1 X123456789.0123456789 Y123456789.0123456789\nG1 X2\n"},
    {"CrLf", "G1 X1\r\nG1 X2\r\nG1 X3\r\n"},
    {"CrAlone", "G1 X1\rG1 X2\rG1 X3\r"},
    {"MixedEnds", "G1 X1\n\rG1 X2\r\n\nG1 X3\r"},
    {"Unterminated", "G1 X1\nG1 X2"},
    {"CrLast", "G1 X1\nG1 X2\r"},
    {"Empty", ""},
    {"LineEndAlone", "\n"},
    {"Utf8Mark", "\xEF\xBB\xBFG1 X1\nG1 X2\n"},
    {"Utf8MarkAlone", "\xEF\xBB\xBF"},
    {"CtrlZInALaterBlock", "G1 X1\nG1 X2\nG1 X3\n\x1AG1 X4\n; more\n"},
    {"CtrlZEndingTheFile", "G1 X1\nG1 X2\n\x1A\x1A\r\n"},
    {"CtrlZInALine",
     "G1 X1\nG1 X\x1A"
     "2\nG1 X3"},
    {"CtrlZAfterAnUnterminatedLine", "G1 X1\nG1 X2\x1A\n\nM30\n"},
    {"NulBytes", std::string("G1 X1\n\0\0G1 X2\n\0", 16)},
    {"NulBytesAfterCtrlZ", std::string("G1 X1\n\x1A\0\0\n", 10)},
    {"Utf16Le", testing::Le(u"G1 X1\r\nG1 X2\nG1 X\u00e93\r\nM30")},
    {"Utf16BeWithCtrlZ", testing::Be(u"G1 X1\nG1 X2\n\u001aG1 X3\n")},
    {"Utf16Undecodable", testing::Le(u"G1 X1\nG1 X\xd800 2\n")},
    {"Utf16Pairs", testing::Be(u"G1 X1 (\U0001F600)\r\nG1 X2\r\n(\U0001F600\U0001F600)")},
    {"Utf16UndecodableLater", testing::Le(u"G1 X1\r\nG1 X2\r\n\nG1 X\xdc00\xd800")},
    {"Utf16AfterCtrlZ", testing::Le(u"G1 X1\n\u001a\r\n\U0001F600\n")},
    {"Utf16OddLastByte", testing::Le(u"G1 X1\nG1 X2") + "\x31"},
};

// Blocks of a byte, of a few (every split of a line end and of a UTF-16 unit), and large.
const std::size_t kBlocks[] = {1, 2, 3, 5, 1 << 20};

class StreamEdges : public ::testing::TestWithParam<std::tuple<StreamCase, std::size_t>> {};

TEST_P(StreamEdges, ReadsAsTheWholeFile) {
    const auto& [c, block] = GetParam();
    TempDir dir;
    const std::string path = dir.path() + "/a.gcode";
    testing::WriteFile(path, c.bytes);
    ExpectAsWhole(StreamFile(path, block), ReadGCodeFile(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamEdges,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(kBlocks)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(Stream, AMissingFileIsTheWholeReadingsError) {
    TempDir dir;
    const std::string path = dir.path() + "/missing.gcode";
    const Streamed streamed = StreamFile(path, 4);
    ASSERT_TRUE(streamed.openError);
    EXPECT_EQ(*streamed.openError, *ReadGCodeFile(path).error);
}

TEST(Stream, AFileAboveTheLimitIsRefusedBeforeItIsRead) {
    TempDir dir;
    const std::string path = dir.path() + "/a.gcode";
    testing::WriteFile(path, "G1 X1\nG1 X2\n");
    GCodeStream stream(8, 4);
    const std::optional<FileError> error = stream.Open(path);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TooLargeError(8));
}

#ifndef _WIN32
// Writes `bytes` into the pipe's end `fd` on a thread of its own, and closes it.
std::thread Writer(int fd, std::string bytes) {
    return std::thread([fd, bytes = std::move(bytes)] {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t put = ::write(fd, rest.data(), rest.size());
            if (put <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(put));
        }
        ::close(fd);
    });
}

TEST(Stream, StandardInputIsReadAsAPipe) {
    for (const StreamCase& c : kCases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer = Writer(ends[1], c.bytes);
        GCodeStream stream(MaxInputSize(), 3);
        auto error = stream.OpenDescriptor(ends[0]);
        const Streamed streamed = ReadAll(stream, std::move(error));
        writer.join();
        ::close(ends[0]);
        ReadResult whole;
        {
            int again[2];
            ASSERT_EQ(::pipe(again), 0);
            std::thread second = Writer(again[1], c.bytes);
            whole = ReadGCodeDescriptor(again[0]);
            second.join();
            ::close(again[0]);
        }
        ExpectAsWhole(streamed, whole);
    }
}

// Reads `bytes` through a pipe, whole or as a stream of `block` bytes, with `limit`.
ReadResult ThroughAPipe(const std::string& bytes, std::uint64_t limit, std::size_t block,
                        Streamed* streamed) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const auto oldHandler = ::signal(SIGPIPE, SIG_IGN);
    std::thread writer = Writer(ends[1], bytes);
    ReadResult whole;
    if (streamed) {
        GCodeStream stream(limit, block);
        auto error = stream.OpenDescriptor(ends[0]);
        *streamed = ReadAll(stream, std::move(error));
    } else {
        whole = ReadGCodeDescriptor(ends[0], limit);
    }
    ::close(ends[0]);
    writer.join();
    ::signal(SIGPIPE, oldHandler);
    return whole;
}

// An input above the limit ends with the limit's error, but for one whose text a Ctrl-Z ends
// before it: as read whole.
TEST(Stream, AnInputAboveTheLimitThroughAPipe) {
    const std::string cases[] = {
        std::string(100, 'x') + "\n" + std::string(100, 'y'),
        "G1 X1\n\x1A" + std::string(200, 'z'),
        testing::Le(u"G1 X1\nG1 X2\nG1 X3\nG1 X4\nG1 X5\nG1 X6\nG1 X7\n"),
        testing::Be(u"G1 X1\n\u001aG1 X2\nG1 X3\nG1 X4\nG1 X5\nG1 X6\nG1 X7\n"),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 12));
        const ReadResult whole = ThroughAPipe(bytes, 64, 0, nullptr);
        for (const std::size_t block : {std::size_t{3}, std::size_t{16}}) {
            Streamed streamed;
            ThroughAPipe(bytes, 64, block, &streamed);
            if (whole.error) {
                ASSERT_TRUE(streamed.openError || streamed.result.error);
                EXPECT_EQ(streamed.openError ? *streamed.openError : *streamed.result.error,
                          TooLargeError(64));
                EXPECT_EQ(*whole.error, TooLargeError(64));
            } else {
                ExpectAsWhole(streamed, whole);
            }
        }
    }
}

TEST(Stream, AFifoIsReadAsItsWriterWrites) {
    TempDir dir;
    const std::string fifo = dir.path() + "/in.fifo";
    ASSERT_TRUE(testing::MakeFifo(fifo));
    testing::FifoWatchdog watchdog(fifo);
    const std::string bytes = "G1 X1\r\nG1 X2\r\n\x1AG1 X3\n";
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (const char c : bytes) (void)::write(fd, &c, 1);
        ::close(fd);
    });
    const Streamed streamed = StreamFile(fifo, 2);
    writer.join();
    const std::string plain = dir.path() + "/a.gcode";
    testing::WriteFile(plain, bytes);
    ExpectAsWhole(streamed, ReadGCodeFile(plain));
}

// A read that fails after some lines ends the pieces with the whole reading's error.
TEST(Stream, AReadErrorMidFileEndsWithTheError) {
    TempDir dir;
    const std::string path = dir.path() + "/a.gcode";
    testing::WriteFile(path, "G1 X1\nG1 X2\nG1 X3\nG1 X4\n");
    failReadAfter = 14;
    const ReadResult whole = ReadGCodeFile(path);
    failReadAfter = 14;
    const Streamed streamed = StreamFile(path, 4);
    failReadAfter = -1;
    ASSERT_FALSE(streamed.openError);
    ASSERT_TRUE(whole.error);
    ASSERT_TRUE(streamed.result.error);
    EXPECT_EQ(*streamed.result.error, *whole.error);
    EXPECT_LE(streamed.result.bytes.size(), 14u);
}
#endif

#ifndef _WIN32
// The command line converts while it reads: a read that fails beyond the first block tells the
// file's failure alone, as when the file was read whole first, and puts no program in place;
// on standard output the moves written stay, without the closing tag.
class CommandLineReadError : public ::testing::TestWithParam<bool> {};

TEST_P(CommandLineReadError, TellsTheFailureAndPutsNoProgramInPlace) {
    const bool toStandardOutput = GetParam();
    TempDir dir;
    const std::string path = dir.path() + "/a.gcode";
    const std::string output = dir.path() + "/a.xml";
    std::string gcode;
    while (gcode.size() < 3 * GCodeStream::kBlockSize / 2) gcode += "G1 X1.5 Y2 Z3\n";
    testing::WriteFile(path, gcode);
    const long failAfter = static_cast<long>(GCodeStream::kBlockSize + 100);
    failReadAfter = failAfter;
    const ReadResult whole = ReadGCodeFile(path);
    ASSERT_TRUE(whole.error);
    failReadAfter = failAfter;
    ::testing::internal::CaptureStderr();
    if (toStandardOutput) ::testing::internal::CaptureStdout();
    const int status = RunCommandLine({path, "-o", toStandardOutput ? "-" : output});
    const std::string written =
        toStandardOutput ? ::testing::internal::GetCapturedStdout() : std::string();
    const std::string told = ::testing::internal::GetCapturedStderr();
    failReadAfter = -1;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(told, DescribeInputFailure(path, *whole.error) + "\n");
    EXPECT_FALSE(testing::Exists(output));
    if (toStandardOutput) {
        EXPECT_TRUE(written.starts_with(kXmlHead));
        EXPECT_FALSE(written.ends_with(kXmlTail));
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CommandLineReadError, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "StandardOutput" : "AFile"; });
#endif

// Every move as text: what a sink can tell of it.
class Recording final : public MoveSink {
public:
    void AddMove(const Move& move, std::size_t line) override {
        text.append(std::to_string(line)).append(" ").append(move.x).append(" ").append(move.y);
        text.append(" ").append(move.z).append(" ").append(move.velocity).append(" ");
        text.append(move.acceleration).append(" ").append(move.extrusion);
        text.push_back(move.rapid ? 'r' : '-');
        text.push_back(move.feed ? 'f' : '-');
        text.push_back(move.extrudes ? 'e' : '-');
        text.push_back(move.travel ? 't' : '-');
        if (move.position)
            for (const double v : *move.position) text.append(" ").append(std::to_string(v));
        text.push_back('\n');
    }
    std::string text;
};

// What a translation made: its moves, its error and its notes as they are told.
std::string Translated(TextChunks& text, const ConversionSettings& settings,
                       const std::function<ReadResult(std::size_t)>& fileNotes) {
    Recording moves;
    TranslationNotes notes;
    const std::optional<MoveError> error = Translate(text, settings, moves, &notes);
    AddFileNotes(fileNotes(notes.lines), notes);
    std::string told = moves.text;
    if (error) told.append("error ").append(std::to_string(error->line)).append(error->text);
    for (const NoteLine& note : DescribeNotes(notes))
        told.append(std::to_string(note.line)).append(": ").append(note.text).append("\n");
    return told;
}

namespace fs = std::filesystem;

// The G-code files of the command line's golden cases and of the corpus beside the
// repository.
std::vector<std::string> Inputs() {
    std::vector<std::string> inputs;
    for (const auto& folder : fs::directory_iterator(GCODE2XML_CLI_CASES))
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name != "args" && !name.starts_with("expected") &&
                !name.ends_with(".toml"))
                inputs.push_back(entry.path().string());
        }
    if (fs::is_directory(GCODE2XML_CORPUS))
        for (const auto& entry : fs::directory_iterator(GCODE2XML_CORPUS))
            if (entry.is_regular_file()) inputs.push_back(entry.path().string());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// Each file translated in pieces of a few bytes makes the moves and the notes it makes read
// whole, in both readings and through the example robot setup.
TEST(Stream, TranslatesEveryFileAsTheWholeText) {
    const std::vector<std::string> inputs = Inputs();
    ASSERT_GT(inputs.size(), 10u);
    SetupResult example = LoadRobotSetup(GCODE2XML_EXAMPLE_SETUP, {});
    ASSERT_FALSE(example.error) << *example.error;
    std::vector<ConversionSettings> readings(4);
    readings[1].reading.machine = true;
    readings[2].setup = example.setup;
    readings[2].reading.machine = true;
    readings[3].setup = example.setup;
    readings[3].setup.extruderScale.reset();
    readings[3].setup.extruderAxis.reset();
    std::size_t compared = 0;
    for (const std::string& input : inputs) {
        const ReadResult whole = ReadGCodeFile(input);
        if (whole.error) continue;
        for (std::size_t r = 0; r < readings.size(); ++r) {
            if (SettingsError(readings[r])) continue;
            SCOPED_TRACE(input + " reading " + std::to_string(r));
            WholeText text(whole.bytes);
            const std::string expected =
                Translated(text, readings[r], [&](std::size_t) { return whole; });
            for (const std::size_t block : {std::size_t{7}, std::size_t{4096}}) {
                GCodeStream stream(MaxInputSize(), block);
                ASSERT_FALSE(stream.Open(input));
                EXPECT_EQ(Translated(stream, readings[r],
                                     [&](std::size_t lines) { return stream.Result(lines); }),
                          expected)
                    << "blocks of " << block;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, inputs.size());
}

// A sink that raises on its move of `failAt` (from 1), as memory running out would.
class Failing final : public MoveSink {
public:
    explicit Failing(std::size_t failAt) : failAt_(failAt) {}
    void AddMove(const Move&, std::size_t) override {
        if (++moves == failAt_) throw std::bad_alloc();
    }
    std::size_t moves = 0;

private:
    std::size_t failAt_;
};

// The moves handed on a thread of their own arrive in order and unchanged, their texts copied:
// the text they came from is written over as soon as each is handed over.
TEST(MoveStage, HandsOnEveryMoveUnchanged) {
    Recording direct;
    Recording staged;
    {
        MoveStage stage(staged);
        std::string text;
        const std::array<double, 3> at = {1.5, -2, 1e-9};
        for (std::size_t i = 0; i < 20000; ++i) {
            text = std::to_string(i) + " " + std::to_string(i * 7 % 13) + " z" +
                   std::string(i % 50, 'e');
            const std::string_view t = text;
            const Move move{.x = t.substr(0, t.find(' ')),
                            .y = t.substr(t.find(' ') + 1, 2),
                            .z = t.substr(t.find('z')),
                            .velocity = i % 3 ? "100" : "2.5",
                            .acceleration = t.substr(0, 1),
                            .rapid = i % 5 == 0,
                            .feed = i % 7 == 0,
                            .position = i % 2 ? &at : nullptr,
                            .extrusion = i % 4 ? t.substr(t.size() - i % 50) : "",
                            .extrudes = i % 9 == 0,
                            .travel = i % 11 == 0};
            direct.AddMove(move, i + 1);
            stage.AddMove(move, i + 1);
            text.assign(text.size(), '#');
        }
        stage.Finish();
    }
    EXPECT_EQ(staged.text, direct.text);
}

// Texts of every length around what a move holds in place (16 bytes) and far beyond it, in
// X, Y and each of the texts held once for the moves after them (Z, velocity, acceleration,
// extrusion), changing on the last move of a batch, the first of the next, and in between; long
// values that hand a batch on before it is full. Each text is written over after AddMove.
struct StagedTexts {
    std::size_t xSize, ySize, keptSize, changeEvery;
};

class MoveStageTexts : public ::testing::TestWithParam<StagedTexts> {};

TEST_P(MoveStageTexts, ArriveUnchanged) {
    const StagedTexts sizes = GetParam();
    const auto text = [](std::size_t size, std::size_t seed) {
        std::string value(size, ' ');
        for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<char>('0' + (seed + i) % 10);
        return value;
    };
    Recording direct;
    Recording staged;
    MoveStage stage(staged);
    for (std::size_t i = 0; i < 3 * 2048 + 5; ++i) {
        const std::size_t era = (i + 2) / sizes.changeEvery;
        std::string x = text(sizes.xSize, i), y = text(sizes.ySize, i * 3);
        std::string z = text(sizes.keptSize, era), vel = text(sizes.keptSize + 1, era);
        std::string acc = text(sizes.keptSize / 2, era), e = text(sizes.keptSize, era * 7);
        const std::array<double, 3> at = {static_cast<double>(i), 0.5, -1};
        const Move move{.x = x,
                        .y = y,
                        .z = z,
                        .velocity = vel,
                        .acceleration = acc,
                        .rapid = i % 3 == 0,
                        .position = i % 4 ? &at : nullptr,
                        .extrusion = e};
        direct.AddMove(move, i / 2 + 1);
        stage.AddMove(move, i / 2 + 1);
        for (std::string* written : {&x, &y, &z, &vel, &acc, &e})
            written->assign(written->size(), '#');
    }
    stage.Finish();
    EXPECT_EQ(staged.text, direct.text);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MoveStageTexts,
                         ::testing::Values(StagedTexts{0, 0, 0, 1}, StagedTexts{1, 2, 1, 2048},
                                           StagedTexts{3, 4, 7, 2047}, StagedTexts{7, 8, 8, 1000},
                                           StagedTexts{15, 16, 16, 1}, StagedTexts{16, 17, 17, 3},
                                           StagedTexts{40, 7, 100, 700},
                                           StagedTexts{3000, 9, 5, 4096}));

// What the stages after it raise is raised by Finish; a stage left without Finish (the reading
// raised) ends its thread.
TEST(MoveStage, RaisesWhatTheNextStageRaised) {
    Failing failing(5000);
    MoveStage stage(failing);
    for (std::size_t i = 0; i < 20000; ++i)
        stage.AddMove(Move{.x = "1", .y = "2", .z = "3", .velocity = "4", .acceleration = "5"},
                      i + 1);
    EXPECT_THROW(stage.Finish(), std::bad_alloc);
    EXPECT_EQ(failing.moves, 5000u);
    Failing never(0);
    MoveStage left(never);
    for (std::size_t i = 0; i < 10000; ++i)
        left.AddMove(Move{.x = "1", .y = "2", .z = "3", .velocity = "4", .acceleration = "5"},
                     i + 1);
}

void ExpectToldAsWhole(const std::string& gcode);

// The lines after an early end, read in two halves on two threads, are told as read in turn:
// their count, the first one's line, and the lines for the file's notes.
TEST(Stream, TellsTheLinesAfterAnEarlyEndAsTheWholeText) {
    std::string gcode = "G21\nG1 X1 Y1 Z1 F600\nM30\n";
    const char* const after[] = {"G1 X2 Y3\r\n", "(X5 Y6)\n", "M5 X1\n",     "G4 P1\n",
                                 "o100 sub\r\n", "\n",        "G0 Z9 (x)\r", "T1 M6\n"};
    for (std::size_t i = 0; gcode.size() < (3 << 20); ++i) gcode += after[(i * 7 + i / 3) % 8];
    gcode += "G1 X7";
    // Beside it, a file whose first move line after the end lies in the second half.
    std::string late = "G1 X1 Y1 Z1\nM2\n";
    while (late.size() < (2 << 20)) late += "(a comment after the end)\r\n";
    late += "G1 X2\nM5 X3\nG1 Y4\n";
    for (const std::string& input : {gcode, late}) {
        SCOPED_TRACE(input.size());
        ExpectToldAsWhole(input);
    }
}

void ExpectToldAsWhole(const std::string& gcode) {
    TempDir dir;
    const std::string path = dir.path() + "/a.gcode";
    testing::WriteFile(path, gcode);
    ConversionSettings settings;
    settings.reading.machine = true;
    WholeText text(gcode);
    const ReadResult whole = ReadGCodeFile(path);
    const std::string expected = Translated(text, settings, [&](std::size_t) { return whole; });
    ASSERT_NE(expected.find("move lines after the end of the program"), std::string::npos);
    for (const std::size_t block : {std::size_t{1} << 20, std::size_t{300007}}) {
        GCodeStream stream(MaxInputSize(), block);
        ASSERT_FALSE(stream.Open(path));
        EXPECT_EQ(
            Translated(stream, settings, [&](std::size_t lines) { return stream.Result(lines); }),
            expected)
            << "blocks of " << block;
    }
}

}  // namespace
}  // namespace gcode2xml
