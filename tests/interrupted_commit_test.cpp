// Commits cut off: by a kill at each step (the next commit of the same files finishes them, and
// says so), by a crash that left a file not whole (a copy is used only when it is known whole),
// and by a signal, which waits until every file is in place and then ends the program.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/files/commit_journal.h"
#include "core/files/replacing_file.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

namespace fs = std::filesystem;
using testing::ListFolder;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The journal's lines give back every path, also one with blanks, line ends and "%", and tell
// a journal written whole from one cut short or changed.
TEST(Journal, GivesBackItsEntriesAndTellsOneCutShort) {
    TempDir dir;
    JournalEntry rename;
    rename.temporary = dir / ".gcode2xml-0123abcd.tmp";
    rename.target = dir / "a part 100%\n.XML";
    rename.identity = {7, 0x123456789};
    rename.size = 42;
    JournalEntry rewrite;
    rewrite.rewrite = true;
    rewrite.temporary = dir / ".gcode2xml-89abcdef.tmp";
    rewrite.target = dir.path() + "-elsewhere" + testing::kSeparator + "b.XML";
    rewrite.identity = {7, 9};
    rewrite.size = 5;
    rewrite.checksum = 0xFEDCBA9876543210ull;
    rewrite.backup = ReplacingFile::BackupName(rewrite.target);
    rewrite.backupTemporary = dir / ".gcode2xml-00000001.tmp";
    rewrite.backupIdentity = {7, 10};
    rewrite.backupSize = 3;
    rewrite.backupChecksum = 1;
    const std::string text = JournalText({rename, rewrite}, dir.path());
    EXPECT_NE(text.find(" a%20part%20100%25%0A.XML "), std::string::npos) << text;

    bool complete = false;
    const auto entries = ParseJournal(text, dir.path(), complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].target, rename.target);
    EXPECT_EQ(entries[0].temporary, rename.temporary);
    EXPECT_EQ(entries[0].identity, rename.identity);
    EXPECT_EQ(entries[0].size, 42u);
    EXPECT_FALSE(entries[0].rewrite);
    EXPECT_TRUE(entries[1].rewrite);
    EXPECT_EQ(entries[1].target, rewrite.target);
    EXPECT_EQ(entries[1].backup, rewrite.backup);
    EXPECT_EQ(entries[1].backupTemporary, rewrite.backupTemporary);
    EXPECT_EQ(entries[1].checksum, rewrite.checksum);
    EXPECT_EQ(entries[1].backupIdentity, rewrite.backupIdentity);
    EXPECT_EQ(entries[1].backupSize, 3u);
    EXPECT_EQ(entries[1].backupChecksum, 1u);

    ParseJournal(text.substr(0, text.size() - 3), dir.path(), complete);
    EXPECT_FALSE(complete) << "cut short";
    std::string changed = text;
    ASSERT_NE(changed.find(" 2a\n"), std::string::npos) << "the size, 42";
    changed[changed.find(" 2a\n") + 1] = '3';
    ParseJournal(changed, dir.path(), complete);
    EXPECT_FALSE(complete) << "a byte changed";
    const auto first = ParseJournal(text.substr(0, text.find("rewrite")), dir.path(), complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(first.size(), 1u) << "the entries before the cut";
}

TEST(Checksum, TakesTheBytesInAnyPieces) {
    const std::string bytes = "G1 X1 Y2 Z3\nG1 X4 Y5 Z6\nG1 X7\n";
    Checksum whole;
    whole.Add(bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        Checksum pieces;
        pieces.Add(bytes.substr(0, cut));
        pieces.Add(bytes.substr(cut, 3));
        if (cut + 3 < bytes.size()) pieces.Add(bytes.substr(cut + 3));
        EXPECT_EQ(pieces.Value(), whole.Value()) << cut;
    }
    Checksum shorter;
    shorter.Add(bytes.substr(0, bytes.size() - 1));
    EXPECT_NE(shorter.Value(), whole.Value());
    Checksum zeros;
    zeros.Add(std::string(bytes.size(), '\0'));
    EXPECT_NE(zeros.Value(), whole.Value());
}

// What a kill after the first of three renames leaves, made by hand (no child process to kill
// on every platform): the next recovery puts the other two in place and removes the rest.
TEST(Journal, ALeftJournalIsFinishedOnEveryPlatform) {
    TempDir dir;
    const std::vector<std::string> names = {"p-001.XML", "p-002.XML", "p-003.XML"};
    std::vector<JournalEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        JournalEntry entry;
        entry.temporary = dir / (".gcode2xml-0000000" + std::to_string(i) + ".tmp");
        entry.target = dir / names[i];
        const std::string bytes = "new " + std::to_string(i);
        WriteFile(i == 0 ? entry.target : entry.temporary, bytes);
        if (i != 0) WriteFile(entry.target, "old");
        const auto identity = platform::IdentityOf(i == 0 ? entry.target : entry.temporary);
        ASSERT_TRUE(identity);
        entry.identity = *identity;
        entry.size = bytes.size();
        entries.push_back(std::move(entry));
    }
    WriteFile(dir / ".gcode2xml-00000000.journal", JournalText(entries, dir.path()));
    std::vector<std::string> targets;
    for (const auto& name : names) targets.push_back(dir / name);
    EXPECT_EQ(ReplacingFile::Recover(targets),
              (std::vector<Recovery>{
                  {true, "a run stopped while putting 3 files in place (" + (dir / "p-001.XML") +
                             " to " + (dir / "p-003.XML") +
                             ") had put 1 of them there; the other 2 were put in place now"}}));
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadFile(dir / names[i]), "new " + std::to_string(i));
    EXPECT_EQ(testing::ListFolder(dir.path()), "p-001.XML p-002.XML p-003.XML");
}

#ifndef _WIN32
// Where the child commit stops, by a kill it sends itself (or by a pause, for a signal).
CommitStep stopStep = CommitStep::kJournalWritten;
std::size_t stopPlaced = 0;
int pauseSignal[2] = {-1, -1};  // the child says it has stopped; the parent says go on

void KillAtStop(CommitStep step, std::size_t placed) {
    if (step == stopStep && placed == stopPlaced) ::raise(SIGKILL);
}

void PauseAtStop(CommitStep step, std::size_t placed) {
    if (step != stopStep || placed != stopPlaced) return;
    char byte = '!';
    if (::write(pauseSignal[1], &byte, 1) != 1) ::_exit(97);
    if (::read(pauseSignal[0], &byte, 1) != 1) ::_exit(98);
}

// Runs `commit` in a child process with `hook`; how the child ended (waitpid's status).
int InChild(ReplacingFile::TestHook hook, const std::function<bool()>& commit) {
    const pid_t child = ::fork();
    if (child == 0) {
        ReplacingFile::SetTestHook(hook);
        ::_exit(commit() ? 0 : 99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Commits `contents` to `names` in `dir`; true when it succeeded.
bool CommitFiles(const TempDir& dir, const std::vector<std::string>& names,
                 const std::vector<std::string>& contents,
                 Durability durability = Durability::Synced,
                 std::vector<Recovery>* recoveries = nullptr) {
    std::vector<std::unique_ptr<ReplacingFile>> files;
    for (std::size_t i = 0; i < names.size(); ++i) {
        files.push_back(std::make_unique<ReplacingFile>(durability));
        if (files.back()->Open(dir / names[i]) || !files.back()->Write(contents[i])) return false;
    }
    return !ReplacingFile::CommitAll(files, recoveries);
}

const std::vector<std::string> kParts = {"p-001.XML", "p-002.XML", "p-003.XML"};
const std::vector<std::string> kOld = {"old one", "old two", "old three"};
const std::vector<std::string> kNew = {"new program, part one", "new program, part two",
                                       "new program, part three"};

std::vector<std::string> Contents(const TempDir& dir, const std::vector<std::string>& names) {
    std::vector<std::string> contents;
    for (const auto& name : names) contents.push_back(ReadFile(dir / name));
    return contents;
}

// The file of `dir` named like `prefix*suffix` that holds `bytes` (or the only one, for none).
std::string FileNamed(const TempDir& dir, std::string_view suffix, const std::string* bytes) {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".gcode2xml-") && name.ends_with(suffix) &&
            (!bytes || ReadFile(entry.path()) == *bytes))
            return entry.path().string();
    }
    return "";
}

// A program in three parts whose commit was killed at a step; `crash` then makes of what it
// left what a crash of the system could have left. The next commit's recovery makes the set
// whole, and says what it did.
struct KillCase {
    const char* name;
    CommitStep step;
    std::size_t placed;
    Durability durability;
    std::function<void(const TempDir& dir)> crash;
    bool mended;
    std::string note;  // DIR stands for the folder
    std::vector<std::string> contents;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KilledCommit : public ::testing::TestWithParam<KillCase> {};

std::string WithFolder(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, folder);
    return text;
}

TEST_P(KilledCommit, IsFinishedWholeByTheNextRecovery) {
    const KillCase& c = GetParam();
    TempDir dir;
    for (std::size_t i = 0; i < kParts.size(); ++i) WriteFile(dir / kParts[i], kOld[i]);
    stopStep = c.step;
    stopPlaced = c.placed;
    const int status =
        InChild(KillAtStop, [&] { return CommitFiles(dir, kParts, kNew, c.durability); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_NE(FileNamed(dir, ".journal", nullptr), "") << "the journal stays after a kill";
    if (c.crash) c.crash(dir);

    std::vector<std::string> targets;
    for (const auto& name : kParts) targets.push_back(dir / name);
    const std::vector<Recovery> recoveries = ReplacingFile::Recover(targets);
    EXPECT_EQ(recoveries, (std::vector<Recovery>{{c.mended, WithFolder(c.note, dir.path())}}));
    EXPECT_EQ(Contents(dir, kParts), c.contents);
    EXPECT_EQ(ListFolder(dir.path()), "p-001.XML p-002.XML p-003.XML")
        << "no journal or temporary file left";
    EXPECT_EQ(ReplacingFile::Recover(targets), std::vector<Recovery>{}) << "done once";
}

// Swaps the first part with its new file, as the exchange of a commit without the flush does
// before it removes the earlier file (the kill came between the two).
void ExchangeTheFirst(const TempDir& dir) {
    const std::string temporary = FileNamed(dir, ".tmp", &kNew[0]);
    ASSERT_EQ(::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, (dir / kParts[0]).c_str(),
                          RENAME_EXCHANGE),
              0);
}

const KillCase kKillCases[] = {
    {"BeforeAnyRename",
     CommitStep::kJournalWritten,
     0,
     Durability::Synced,
     {},
     true,
     "a run stopped while putting 3 files in place (DIR/p-001.XML to DIR/p-003.XML) had put none "
     "of them there; all 3 were put in place now",
     kNew},
    {"AfterTheFirstRename",
     CommitStep::kPlaced,
     1,
     Durability::Synced,
     {},
     true,
     "a run stopped while putting 3 files in place (DIR/p-001.XML to DIR/p-003.XML) had put 1 of "
     "them there; the other 2 were put in place now",
     kNew},
    {"BeforeTheLastRename",
     CommitStep::kPlaced,
     2,
     Durability::Synced,
     {},
     true,
     "a run stopped while putting 3 files in place (DIR/p-001.XML to DIR/p-003.XML) had put 2 of "
     "them there; the other one was put in place now",
     kNew},
    {"AfterAllRenamesBeforeTheJournalWent",
     CommitStep::kAllPlaced,
     3,
     Durability::Synced,
     {},
     true,
     "a run stopped while putting 3 files in place (DIR/p-001.XML to DIR/p-003.XML) had put all "
     "of them there; its journal was removed",
     kNew},
    // The earlier file, put where the new one was by the exchange, is not taken for the new one.
    {"BetweenAnExchangeAndTheRemoval", CommitStep::kJournalWritten, 0, Durability::Unsynced,
     ExchangeTheFirst, true,
     "a run stopped while putting 3 files in place (DIR/p-001.XML to DIR/p-003.XML) had put 1 of "
     "them there; the other 2 were put in place now",
     kNew},
    // A crash while the journal was written: nothing was in place, nothing is.
    {"WhileTheJournalWasWritten", CommitStep::kJournalWritten, 0, Durability::Synced,
     [](const TempDir& dir) {
         const std::string journal = FileNamed(dir, ".journal", nullptr);
         fs::resize_file(journal, fs::file_size(journal) - 20);
     },
     true,
     "a run stopped before it put any of its files in place (the first: DIR/p-001.XML); its "
     "unfinished files were removed",
     kOld},
    // A crash without the flush (--no-sync) left a new file empty: its earlier one stays, and
    // the set is not whole, which the warning says.
    {"WithANewFileNotWhole",
     CommitStep::kJournalWritten,
     0,
     Durability::Unsynced,
     [](const TempDir& dir) { fs::resize_file(FileNamed(dir, ".tmp", &kNew[1]), 0); },
     false,
     "a run stopped while putting 3 files in place (DIR/p-001.XML to DIR/p-003.XML) could not "
     "finish them: DIR/p-002.XML holds the earlier program",
     {kNew[0], kOld[1], kNew[2]}},
};

INSTANTIATE_TEST_SUITE_P(Steps, KilledCommit, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The next commit of the same files finishes the earlier one first, tells of it, and then puts
// its own files in place.
TEST(KilledCommit, TheNextCommitOfTheSameFilesFinishesItFirst) {
    TempDir dir;
    for (std::size_t i = 0; i < kParts.size(); ++i) WriteFile(dir / kParts[i], kOld[i]);
    stopStep = CommitStep::kPlaced;
    stopPlaced = 1;
    const int status = InChild(KillAtStop, [&] { return CommitFiles(dir, kParts, kNew); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::vector<std::string> newer = {"newer 1", "newer 2", "newer 3"};
    std::vector<Recovery> recoveries;
    ASSERT_TRUE(CommitFiles(dir, kParts, newer, Durability::Synced, &recoveries));
    EXPECT_EQ(recoveries,
              (std::vector<Recovery>{
                  {true, "a run stopped while putting 3 files in place (" + (dir / "p-001.XML") +
                             " to " + (dir / "p-003.XML") +
                             ") had put 1 of them there; the other 2 were put in place now"}}));
    EXPECT_EQ(Contents(dir, kParts), newer);
    EXPECT_EQ(ListFolder(dir.path()), "p-001.XML p-002.XML p-003.XML");
}

// The command line prints what its commit found as a note of the input it converts.
TEST(KilledCommit, TheCommandLineSaysSoInANote) {
    TempDir dir;
    const std::vector<std::string> names = {"part-001.XML", "part-002.XML", "part-003.XML"};
    for (const auto& name : names) WriteFile(dir / name, "old");
    stopStep = CommitStep::kPlaced;
    stopPlaced = 2;
    const int status = InChild(KillAtStop, [&] { return CommitFiles(dir, names, kNew); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    WriteFile(dir / "part.gcode", "G1 X1 Y1 Z1\nG1 X2\nG1 X3\nG1 X4\nG1 X5\n");
    const auto result = testing::RunProcess(
        testing::CliProgram(), {"-q", "--set", "output.max_moves=2", "part.gcode"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "part.gcode: note: a run stopped while putting 3 files in place (part-001.XML to "
              "part-003.XML) had put 2 of them there; the other one was put in place now\n"
              "part.gcode: note: about 0 s at the programmed speeds\n");
    EXPECT_EQ(ListFolder(dir.path()), "part-001.XML part-002.XML part-003.XML part.gcode");
}

// A file with another hard link, rewritten in place, killed at a step; `crash` as above. The
// file is finished from the new bytes, or the earlier program put back from its copy, each
// only when known whole.
struct RewriteCase {
    const char* name;
    CommitStep step;
    std::size_t placed;
    std::function<void(const TempDir& dir)> crash;
    bool mended;
    std::string note;
    std::string content;
};

void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.name; }

class KilledRewrite : public ::testing::TestWithParam<RewriteCase> {};

const std::string kEarlier = "the earlier program, whole";
const std::string kNewProgram = "the new program, longer than the earlier one";

TEST_P(KilledRewrite, IsFinishedOrPutBackFromWhatIsKnownWhole) {
    const RewriteCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "a.XML", kEarlier);
    ASSERT_EQ(::link((dir / "a.XML").c_str(), (dir / "b.XML").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat((dir / "a.XML").c_str(), &before), 0);
    stopStep = c.step;
    stopPlaced = c.placed;
    const int status = InChild(
        KillAtStop, [&] { return CommitFiles(dir, {"a.XML"}, {kNewProgram}, Durability::Synced); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (c.crash) c.crash(dir);

    const std::vector<Recovery> recoveries = ReplacingFile::Recover({dir / "a.XML"});
    EXPECT_EQ(recoveries, (std::vector<Recovery>{{c.mended, WithFolder(c.note, dir.path())}}));
    EXPECT_EQ(ReadFile(dir / "a.XML"), c.content);
    EXPECT_EQ(ReadFile(dir / "b.XML"), c.content) << "still one file";
    EXPECT_EQ(fs::hard_link_count(dir / "a.XML"), 2u);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "a.XML").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten, not replaced";
    EXPECT_EQ(ListFolder(dir.path()), "a.XML b.XML") << "no copy, journal or temporary file left";
}

// Cuts a file to half its size, as a crash before its bytes were on the disk may.
void CutShort(const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }

const RewriteCase kRewriteCases[] = {
    {"BeforeTheFileWasEmptied",
     CommitStep::kJournalWritten,
     0,
     {},
     true,
     "a run stopped while rewriting DIR/a.XML in place; the file was finished from that run's "
     "program",
     kNewProgram},
    {"WhileTheFileWasEmpty",
     CommitStep::kRewriting,
     0,
     {},
     true,
     "a run stopped while rewriting DIR/a.XML in place; the file was finished from that run's "
     "program",
     kNewProgram},
    {"AfterTheFileWasWritten",
     CommitStep::kAllPlaced,
     1,
     {},
     true,
     "a run stopped while rewriting DIR/a.XML in place had finished the file; its journal was "
     "removed",
     kNewProgram},
    // The new bytes did not reach the disk whole: the copy, whole, puts the earlier one back.
    {"WithTheNewBytesNotWhole", CommitStep::kRewriting, 0,
     [](const TempDir& dir) { CutShort(FileNamed(dir, ".tmp", &kNewProgram)); }, true,
     "a run stopped while rewriting DIR/a.XML in place; the file holds the earlier program again",
     kEarlier},
    // Nor did the copy's: it is not used, and the file is left as it is.
    {"WithNeitherWhole", CommitStep::kRewriting, 0,
     [](const TempDir& dir) {
         CutShort(FileNamed(dir, ".tmp", &kNewProgram));
         CutShort(dir / ".a.XML.gcode2xml-backup");
     },
     false,
     "a run stopped while rewriting DIR/a.XML in place; neither that run's program nor the "
     "earlier one is whole any more",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Steps, KilledRewrite, ::testing::ValuesIn(kRewriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After a kill, the next run is not refused for the copy: it finishes the earlier rewrite and
// writes its own program.
TEST(KilledRewrite, TheNextRewriteSucceeds) {
    TempDir dir;
    WriteFile(dir / "a.XML", kEarlier);
    ASSERT_EQ(::link((dir / "a.XML").c_str(), (dir / "b.XML").c_str()), 0);
    stopStep = CommitStep::kRewriting;
    stopPlaced = 0;
    const int status =
        InChild(KillAtStop, [&] { return CommitFiles(dir, {"a.XML"}, {kNewProgram}); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(ReadFile(dir / "a.XML"), "") << "killed while the file was empty";
    ReplacingFile file;
    ASSERT_FALSE(file.Open(dir / "a.XML"));
    ASSERT_TRUE(file.Write("the next program"));
    std::vector<Recovery> recoveries;
    const auto error = file.Commit(&recoveries);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(recoveries,
              (std::vector<Recovery>{{true, "a run stopped while rewriting " + (dir / "a.XML") +
                                                " in place; the file was finished "
                                                "from that run's program"}}));
    EXPECT_EQ(ReadFile(dir / "b.XML"), "the next program");
    EXPECT_EQ(ListFolder(dir.path()), "a.XML b.XML");
}

// A signal sent while the files are put in place waits until all are: the program then ends by
// it. The child stops at a step until the parent has sent the signal.
struct HeldCase {
    const char* name;
    int signal;
    bool otherThread;  // a thread that does not hold the signals, as the window's own
    bool rewrite;      // a file with another hard link, stopped while it is empty
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldSignal : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldSignal, WaitsUntilTheFilesAreAllInPlace) {
    const HeldCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> names = kParts;
    std::vector<std::string> contents = kNew;
    if (c.rewrite) {
        names = {"a.XML"};
        contents = {kNewProgram};
        WriteFile(dir / "a.XML", kEarlier);
        ASSERT_EQ(::link((dir / "a.XML").c_str(), (dir / "b.XML").c_str()), 0);
        stopStep = CommitStep::kRewriting;
        stopPlaced = 0;
    } else {
        for (std::size_t i = 0; i < kParts.size(); ++i) WriteFile(dir / kParts[i], kOld[i]);
        stopStep = CommitStep::kPlaced;
        stopPlaced = 1;
    }
    int stopped[2];
    int go[2];
    ASSERT_EQ(::pipe(stopped), 0);
    ASSERT_EQ(::pipe(go), 0);
    pauseSignal[0] = go[0];
    pauseSignal[1] = stopped[1];
    const pid_t child = ::fork();
    if (child == 0) {
        ReplacingFile::SetTestHook(PauseAtStop);
        int idle[2];
        if (c.otherThread && ::pipe(idle) == 0) {
            // Waits for ever on a pipe that nothing writes, taking signals meanwhile.
            std::thread([reader = idle[0]] {
                char byte;
                while (::read(reader, &byte, 1) >= 0) {
                }
            }).detach();
        }
        ::_exit(CommitFiles(dir, names, contents) ? 0 : 99);
    }
    char byte = 0;
    ASSERT_EQ(::read(stopped[0], &byte, 1), 1) << "the child stopped mid-commit";
    ASSERT_EQ(::kill(child, c.signal), 0);
    ASSERT_EQ(::write(go[1], "!", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const int fd : {stopped[0], stopped[1], go[0], go[1]}) ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    if (c.rewrite) {
        EXPECT_EQ(ReadFile(dir / "b.XML"), kNewProgram);
        EXPECT_EQ(ListFolder(dir.path()), "a.XML b.XML");
    } else {
        EXPECT_EQ(Contents(dir, kParts), kNew);
        EXPECT_EQ(ListFolder(dir.path()), "p-001.XML p-002.XML p-003.XML");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HeldSignal,
    ::testing::Values(HeldCase{"Terminate", SIGTERM, false, false},
                      HeldCase{"Interrupt", SIGINT, false, false},
                      HeldCase{"HangUp", SIGHUP, false, false},
                      HeldCase{"TerminateTakenByAnotherThread", SIGTERM, true, false},
                      HeldCase{"TerminateWhileRewriting", SIGTERM, false, true},
                      HeldCase{"InterruptWhileRewritingTakenByAnotherThread", SIGINT, true, true}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace gcode2xml
