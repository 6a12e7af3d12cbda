// The conversion: the chain a translation passes through, why a program is refused and how each
// front words it, and the write of a program whole or in parts.
#include "core/conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/files/async_output.h"
#include "core/files/byte_output.h"
#include "core/gcode/translator.h"
#include "core/program/program_parts.h"
#include "core/program/xml_writer.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What a program's refusal is told as, in the window and on the command line.
struct RefusalCase {
    const char* name;
    Refusal refusal;
    std::string message;
    std::string line;          // for "in.gcode"
    std::string lineToStdout;  // the same, the program going to standard output
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

Refusal Refused(Refusal::Reason reason, std::size_t line = 0, std::string text = {},
                std::size_t rowLimit = 0) {
    Refusal refusal;
    refusal.reason = reason;
    refusal.line = line;
    refusal.text = std::move(text);
    refusal.rowLimit = rowLimit;
    return refusal;
}

class RefusalWords : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalWords, AsTheWindowAndTheCommandLineTellThem) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(c.refusal.Message(), c.message);
    EXPECT_EQ(c.refusal.Line("in.gcode"), c.line);
    EXPECT_EQ(c.refusal.Line("in.gcode", "standard output"), c.lineToStdout);
    const WriteFailure failure(c.refusal);
    EXPECT_EQ(failure.message, c.message) << "the window shows the refusal's message";
}

const std::string kRowLimitLine =
    "in.gcode: No XML file written: the machine reading stopped at the row limit (--row-limit N "
    "raises it, 0 for none)";
const std::string kRowLimitCut =
    "in.gcode: the program on standard output is cut short, without its closing tag: the machine "
    "reading stopped at the row limit (--row-limit N raises it, 0 for none)";
const std::string kStrictLine =
    "in.gcode: No XML file written: the conversion has warnings (--strict)";

INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusalWords,
    ::testing::Values(
        RefusalCase{
            "AMoveTheSetupCannotTake",
            Refused(Refusal::Reason::kMove, 2, "x \"abc\" is no number, so it cannot be placed"),
            "No XML file written: line 2: x \"abc\" is no number, so it cannot be placed.",
            "in.gcode:2: error: x \"abc\" is no number, so it cannot be placed; no XML file "
            "written",
            "in.gcode:2: error: x \"abc\" is no number, so it cannot be placed; no XML file "
            "written"},
        RefusalCase{"TheRowLimit", Refused(Refusal::Reason::kRowLimit, 2, {}, 100),
                    "No XML file written: the machine reading stopped at line 2, where an arc "
                    "would take the program beyond 100 rows.",
                    kRowLimitLine, kRowLimitCut},
        RefusalCase{"Warnings", Refused(Refusal::Reason::kWarnings),
                    "No XML file written: the conversion has warnings (--strict)", kStrictLine,
                    kStrictLine},
        RefusalCase{"AnOutputTakenBefore",
                    Refused(Refusal::Reason::kOutput, 0,
                            "No XML file written: z.XML is already the output of z.ngc"),
                    "No XML file written: z.XML is already the output of z.ngc",
                    "in.gcode: No XML file written: z.XML is already the output of z.ngc",
                    "in.gcode: No XML file written: z.XML is already the output of z.ngc"}),
    [](const auto& info) { return std::string(info.param.name); });

// Which refusal a translation gets: the move first, then --strict's warnings, then the row limit.
struct OutcomeCase {
    const char* name;
    std::string gcode;
    ConversionSettings settings;
    bool strict;
    std::optional<Refusal::Reason> reason;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class Outcomes : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcomes, RefuseTheMoveFirstThenWarningsThenTheRowLimit) {
    const OutcomeCase& c = GetParam();
    MoveTable table;
    TranslationNotes notes;
    const std::optional<MoveError> moveError = Translate(c.gcode, c.settings, table, &notes);
    const std::optional<Refusal> refusal = RefusalOf(moveError, notes, c.strict);
    ASSERT_EQ(refusal.has_value(), c.reason.has_value());
    if (refusal) {
        EXPECT_EQ(refusal->reason, *c.reason);
    }
}

const ConversionSettings kPlaced{.setup = {.offset = Point3{1, 0, 0}}};
const ConversionSettings kArcsTo100{.reading = {.machine = true, .rowLimit = 100}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Outcomes,
    ::testing::Values(
        OutcomeCase{"Clean", "G1 X1 Y2 Z3\n", {}, true, std::nullopt},
        OutcomeCase{"AWarningAlone", "G17\nG1 X1 Y2 Z3\n", {}, false, std::nullopt},
        OutcomeCase{"AWarningStrict", "G17\nG1 X1 Y2 Z3\n", {}, true, Refusal::Reason::kWarnings},
        OutcomeCase{"ANoteIsNoWarning",
                    "/G1 X1 Y2 Z3\n",
                    {.reading = {.machine = true}},
                    true,
                    std::nullopt},
        OutcomeCase{"TheMoveBeforeWarnings", "G17\nG1 X1 Y1 Z1\nG1 Xabc\n", kPlaced, true,
                    Refusal::Reason::kMove},
        OutcomeCase{"TheRowLimit", "G0 X0 Y0 Z0\nG2 X0 Y0 I50 J0\n", kArcsTo100, false,
                    Refusal::Reason::kRowLimit},
        // The row limit's note is an error, which --strict counts.
        OutcomeCase{"TheRowLimitStrict", "G0 X0 Y0 Z0\nG2 X0 Y0 I50 J0\n", kArcsTo100, true,
                    Refusal::Reason::kWarnings}),
    [](const auto& info) { return std::string(info.param.name); });

// An output and its state, to tell that a refused conversion left it alone.
struct Untouched {
    explicit Untouched(const std::string& path)
        : path(path), bytes(ReadFile(path)), time(fs::last_write_time(path)) {}
    std::string path;
    std::string bytes;
    fs::file_time_type time;
};

// Refused, a strict conversion opens no output: an earlier program stays as it was, also one
// that a write would have rewritten in place (another name links to it), and nothing is left
// beside it.
TEST(StrictConversion, RefusedLeavesEveryEarlierOutputAsItWas) {
    struct Case {
        const char* name;
        std::string gcode;
        ConversionSettings settings;
        Refusal::Reason reason;
    };
    const Case cases[] = {
        {"a warning", "G17\nG1 X1 Y2 Z3\n", {}, Refusal::Reason::kWarnings},
        {"a move the setup cannot take", "G1 X1 Y1 Z1\nG1 Xabc\n", kPlaced, Refusal::Reason::kMove},
        {"files of an earlier program beside the parts",
         "G1 X1 Y2 Z3\nG1 X2\nG1 X3\n",
         {.setup = {.maxMoves = 2}},
         Refusal::Reason::kWarnings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "prog.XML", "earlier program");
        fs::create_hard_link(dir / "prog.XML", dir / "link.XML");
        // An hour ago: a file written again, even with the same bytes, would be of now.
        fs::last_write_time(dir / "prog.XML",
                            fs::last_write_time(dir / "prog.XML") - std::chrono::hours(1));
        const Untouched before(dir / "prog.XML");
        TranslationNotes notes;
        const PartsResult result =
            Convert(c.gcode, c.settings, {.path = dir / "prog.XML"}, notes, true);
        ASSERT_TRUE(result.error);
        const auto* refusal = std::get_if<Refusal>(&result.error->cause);
        ASSERT_NE(refusal, nullptr) << *result.error;
        EXPECT_EQ(refusal->reason, c.reason);
        EXPECT_TRUE(result.parts.empty());
        EXPECT_EQ(ReadFile(before.path), before.bytes);
        EXPECT_EQ(fs::last_write_time(before.path), before.time);
        EXPECT_EQ(testing::ListFolder(dir.path()), "link.XML prog.XML");
    }
}

// The unsplit program beside the parts would remain: told as a warning, which refuses it.
TEST(StrictConversion, CountsTheFilesAnEarlierProgramLeavesBesideItsParts) {
    TempDir dir;
    WriteFile(dir / "prog.XML", "earlier program");
    TranslationNotes notes;
    const PartsResult result = Convert("G1 X1 Y2 Z3\nG1 X2\nG1 X3\n", {.setup = {.maxMoves = 2}},
                                       {.path = dir / "prog.XML"}, notes, true);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.stale, std::vector<std::string>{dir / "prog.XML"});
}

// Accepted, a strict conversion writes the bytes the conversion writes without --strict, whole
// or in parts, and tells the same notes: its file was translated once.
TEST(StrictConversion, AcceptedWritesWhatAConversionWithoutItWrites) {
    std::string gcode = "G1 X0 Y0 Z0 F100\n";
    for (int i = 1; i < 40; ++i)
        gcode += (i % 7 == 0 ? "G0 X" : "G1 X") + std::to_string(i) + " F" +
                 std::to_string(100 + i) + "\n";
    for (const std::optional<std::size_t> maxMoves :
         {std::optional<std::size_t>{}, std::optional<std::size_t>{8}}) {
        SCOPED_TRACE(maxMoves ? "in parts" : "whole");
        const ConversionSettings settings{
            .setup = {.describe = Describe::kLine, .maxMoves = maxMoves}};
        TempDir dir;
        TranslationNotes strictNotes;
        TranslationNotes plainNotes;
        const PartsResult strict =
            Convert(gcode, settings, {.path = dir / "strict.XML"}, strictNotes, true);
        const PartsResult plain =
            Convert(gcode, settings, {.path = dir / "plain.XML"}, plainNotes, false);
        ASSERT_FALSE(strict.error) << *strict.error;
        ASSERT_FALSE(plain.error) << *plain.error;
        ASSERT_EQ(strict.parts.size(), plain.parts.size());
        EXPECT_EQ(strict.parts.size(), maxMoves ? 6u : 1u);
        for (std::size_t part = 0; part < strict.parts.size(); ++part) {
            EXPECT_EQ(strict.parts[part].count, plain.parts[part].count);
            EXPECT_EQ(ReadFile(strict.parts[part].path), ReadFile(plain.parts[part].path));
        }
        const std::vector<NoteLine> told = DescribeNotes(strictNotes);
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[0].text,
                  "40 F words written as vel unchanged: G-code F is mm/min, vel is mm/s; machine "
                  "reading or feed_units = \"mm/min\" in a robot setup converts it");
        // 39 moves of 1 mm at 101 to 139 mm/s: 0.33 s.
        EXPECT_EQ(told[1].text, "about 0 s at the programmed speeds");
        EXPECT_NEAR(strictNotes.estimate.programmed, plainNotes.estimate.programmed, 1e-12);
        ASSERT_EQ(DescribeNotes(plainNotes).size(), 2u);
        EXPECT_EQ(DescribeNotes(plainNotes)[0].text, told[0].text);
        EXPECT_EQ(DescribeNotes(plainNotes)[1].text, told[1].text);
    }
}

// The parts' names are claimed once known, before any part is put in place; refused, none is.
TEST(ProgramParts, RefusedNamesPutNoPartInPlace) {
    TempDir dir;
    WriteFile(dir / "prog-002.XML", "earlier part");
    std::vector<std::string> asked;
    const ProgramTarget target{.path = dir / "prog.XML",
                               .claimParts = [&](const std::vector<std::string>& parts) {
                                   asked = parts;
                                   return std::optional<std::string>("No XML file written: no");
                               }};
    TranslationNotes notes;
    const PartsResult result =
        Convert("G1 X1 Y2 Z3\nG1 X2\nG1 X3\n", {.setup = {.maxMoves = 2}}, target, notes);
    EXPECT_EQ(asked, (std::vector<std::string>{dir / "prog-001.XML", dir / "prog-002.XML"}));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message, "No XML file written: no");
    EXPECT_EQ(testing::ListFolder(dir.path()), "prog-002.XML");
    EXPECT_EQ(ReadFile(dir / "prog-002.XML"), "earlier part");
}

// A part that cannot be created is a file error, and no part is put in place.
TEST(ProgramParts, APartThatCannotBeCreatedIsAFileError) {
    TempDir dir;
    TranslationNotes notes;
    const PartsResult result = Convert("G1 X1 Y2 Z3\nG1 X2\nG1 X3\n", {.setup = {.maxMoves = 2}},
                                       {.path = dir / "gone/prog.XML"}, notes);
    ASSERT_TRUE(result.error);
    const auto* error = std::get_if<FileError>(&result.error->cause);
    ASSERT_NE(error, nullptr) << *result.error;
    EXPECT_EQ(error->message, std::string(kFileErrorPrefix) + "Invalid filename");
    EXPECT_EQ(result.error->message, error->message) << "the window shows the file error";
    EXPECT_EQ(testing::ListFolder(dir.path()), "");
}

class AsyncOutputOn : public ::testing::TestWithParam<WriterThread> {};

// The parts of a program go, in order, through one writing thread (or the caller's), each to its
// own file.
TEST_P(AsyncOutputOn, BytesGoWhereTheyWereWrittenTo) {
    StringOutput first;
    StringOutput second;
    {
        AsyncOutput out(first, GetParam());
        ByteBuffer buffer(3);
        std::memcpy(buffer.data(), "abc", 3);
        EXPECT_TRUE(out.WriteBuffer(buffer, 2));
        out.Retarget(second);
        EXPECT_TRUE(out.Write("de"));
        out.Retarget(first);
        EXPECT_TRUE(out.Write("f"));
        EXPECT_TRUE(out.Finish());
    }
    EXPECT_EQ(first.text, "abf");
    EXPECT_EQ(second.text, "de");
}

// Takes `writes` writes, then fails every one.
class FailingOutput final : public ByteOutput {
public:
    explicit FailingOutput(int writes) : writes_(writes) {}
    bool Write(std::string_view bytes) override {
        if (writes_-- <= 0) return false;
        text.append(bytes);
        return true;
    }
    std::string text;

private:
    int writes_;
};

// After a write fails, nothing more is written, to any target, and Finish tells it.
TEST_P(AsyncOutputOn, WritesNothingAfterAFailure) {
    FailingOutput failing(1);
    StringOutput other;
    AsyncOutput out(failing, GetParam());
    out.Write("a");
    out.Write("b");
    // The thread's write of "b" fails while later ones may already wait: those are dropped.
    while (out.Write("c")) std::this_thread::yield();
    out.Retarget(other);
    EXPECT_FALSE(out.Write("d"));
    EXPECT_FALSE(out.Finish());
    EXPECT_EQ(failing.text, "a");
    EXPECT_EQ(other.text, "");
}

INSTANTIATE_TEST_SUITE_P(Threads, AsyncOutputOn,
                         ::testing::Values(WriterThread::kOwn, WriterThread::kCaller));

TEST(Translation, TellsHowFarItCameAndStopsWhenAsked) {
    std::string gcode;
    for (int i = 1; i <= 10000; ++i) gcode += "G1 X" + std::to_string(i) + "\n";
    for (const bool withSetup : {false, true}) {
        SCOPED_TRACE(withSetup ? "with a setup" : "without");
        RobotSetup setup;
        if (withSetup) setup.smooth = 5;
        TranslationProgress progress;
        MoveTable table;
        const ConversionSettings settings{.velocity = "40", .acceleration = "100", .setup = setup};
        Translate(gcode, settings, table, nullptr, &progress);
        EXPECT_EQ(table.Rows(), 10000u);
        EXPECT_EQ(progress.lineReached, 8192u) << "told at every 4096th move";
        progress.stop = true;
        EXPECT_THROW(Translate(gcode, settings, table, nullptr, &progress), TranslationStopped);
        EXPECT_EQ(progress.lineReached, 4096u) << "at the first look";
    }
}

TEST(ProgramParts, AreCompleteProgramsInOrder) {
    testing::TempDir dir;
    // Moves from lines 1 to 12; G0 on lines 4, 5 and 10.
    const std::string gcode =
        "G1 X1\nG1 X2\nG1 X3\nG0 X4\nG0 X5\nG1 X6\nG1 X7\nG1 X8\nG1 X9\nG0 X10\nG1 X11\nG1 "
        "X12\n";
    const RobotSetup setup{.describe = Describe::kLine, .maxMoves = 5};
    MoveTable table;
    table.Start();
    TranslateGCode(gcode, "100", "40", table);
    table.Finish();
    const std::string path = dir.path() + "/p.XML";
    testing::WriteFile(dir.path() + "/p-004.XML", "old");
    const auto stale = StaleParts(path, PartCount(table, setup));
    const PartsResult result = WriteTable(table, std::nullopt, {}, setup, {.path = path});
    ASSERT_FALSE(result.error) << *result.error;
    // Parts of 5, the last row of each looked at: rows 0-3 (row 4 is the last G0 of the run on
    // lines 4 and 5), rows 4-8 (no G0 in row 8), rows 9-11.
    ASSERT_EQ(result.parts.size(), 3u);
    std::vector<std::size_t> counts;
    std::string lines;
    for (std::size_t part = 0; part < result.parts.size(); ++part) {
        EXPECT_EQ(result.parts[part].path, PartPath(path, part + 1));
        counts.push_back(result.parts[part].count);
        const std::string text = testing::ReadFile(result.parts[part].path);
        EXPECT_TRUE(text.starts_with("<?xml")) << text;
        EXPECT_TRUE(text.ends_with("</Program>\r\n")) << text;
        EXPECT_NE(text.find("Nr=\"1\" "), std::string::npos);
        for (std::size_t at = 0; (at = text.find("Descr=\"line ", at)) != std::string::npos; ++at)
            lines += text.substr(at + 12, text.find('"', at + 12) - at - 12) + " ";
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{4, 5, 3}));
    EXPECT_EQ(lines, "1 2 3 4 5 6 7 8 9 10 11 12 ");
    // Told before the parts were written: the fourth part of an earlier run stays beside them.
    EXPECT_EQ(stale, std::vector<std::string>{PartPath(path, 4)});
    // Written whole again, the parts would remain beside it.
    EXPECT_EQ(StaleParts(path, 1),
              (std::vector<std::string>{PartPath(path, 1), PartPath(path, 2), PartPath(path, 3),
                                        PartPath(path, 4)}));
    testing::WriteFile(path, "old");
    EXPECT_EQ(StaleParts(path, 4), std::vector<std::string>{path});
}

// The command line writes parts as the moves arrive, the window from its table: the same files.
TEST(ProgramParts, WrittenAsMovesArriveAreThoseOfTheTable) {
    struct Case {
        std::size_t moves;
        std::size_t maxMoves;
        unsigned seed;
    };
    for (const Case c : {Case{12, 5, 1}, Case{100, 7, 2}, Case{5, 5, 3}, Case{6, 5, 4},
                         Case{300, 1, 5}, Case{1000, 40, 6}, Case{0, 3, 7}}) {
        SCOPED_TRACE(::testing::Message() << c.moves << " moves, " << c.maxMoves << " a part");
        std::string gcode;
        unsigned state = c.seed;
        for (std::size_t i = 0; i < c.moves; ++i) {
            state = state * 1103515245u + 12345u;
            gcode += ((state >> 16) % 4 == 0 ? "G0 X" : "G1 X") + std::to_string(i) + " Y" +
                     std::to_string(state % 97) + "\n";
        }
        const RobotSetup setup{.describe = Describe::kLine, .maxMoves = c.maxMoves};
        testing::TempDir dir;
        MoveTable table;
        TranslateIntoTable(gcode, "100", "40", table);
        const PartsResult fromTable =
            WriteTable(table, std::nullopt, {}, setup, {.path = dir.path() + "/table.XML"});
        TranslationNotes notes;
        const PartsResult streamed =
            Convert(gcode, {.setup = setup}, {.path = dir.path() + "/stream.XML"}, notes);
        ASSERT_FALSE(streamed.error) << *streamed.error;
        ASSERT_EQ(fromTable.parts.size(), streamed.parts.size());
        // What a strict conversion counts before it writes anything.
        EXPECT_EQ(PartCount(table, setup), streamed.parts.size());
        for (std::size_t part = 0; part < streamed.parts.size(); ++part) {
            EXPECT_EQ(fromTable.parts[part].count, streamed.parts[part].count);
            EXPECT_EQ(testing::ReadFile(fromTable.parts[part].path),
                      testing::ReadFile(streamed.parts[part].path));
        }
        const bool split = c.moves > c.maxMoves;
        EXPECT_EQ(streamed.parts.front().path,
                  split ? PartPath(dir.path() + "/stream.XML", 1) : dir.path() + "/stream.XML");
    }
}

}  // namespace
}  // namespace gcode2xml
