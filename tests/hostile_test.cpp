// Inputs no slicer writes: the command line must convert each without crashing or hanging,
// into a well-formed program with one Linear element per linear-move line.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "core/files/gcode_file.h"
#include "core/text/lines.h"
#include "tests/support/files.h"
#include "tests/support/move_lines.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteFile;

std::string RandomBytes(std::size_t size, bool withCtrlZ) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
        if (!withCtrlZ && c == '\x1A') c = 'Z';
    }
    return bytes;
}

std::string Repeat(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out.append(text);
    return out;
}

// Counts the Linear elements under the root, or -1 when the file is no well-formed XML.
// (libxml2's streaming reader takes quadratic time over a 100 MB attribute; the tree does not.)
long CountLinear(const std::string& path) {
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!doc) return -1;
    long count = 0;
    for (xmlNode* node = xmlDocGetRootElement(doc)->children; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE &&
            std::string_view(reinterpret_cast<const char*>(node->name)) == "Linear")
            ++count;
    xmlFreeDoc(doc);
    return count;
}

struct HostileCase {
    const char* name;
    std::string (*make)();
};

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, ConvertsToAWellFormedProgram) {
    TempDir dir;
    const std::string bytes = GetParam().make();
    WriteFile(dir / "in.gcode", bytes);
    const auto result = RunProcess(testing::CliProgram(), {"-q", "in.gcode"}, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(CountLinear(dir / "in.XML"),
              static_cast<long>(testing::CountMoveLines(bytes.substr(0, bytes.find('\x1A')))));
}

const HostileCase kHostile[] = {
    {"Empty", [] { return std::string(); }},
    {"OnlyCtrlZ", [] { return std::string("\x1A"); }},
    {"RandomBytes", [] { return RandomBytes(4 << 20, false); }},
    {"RandomBytesCutByCtrlZ", [] { return RandomBytes(1 << 20, true); }},
    {"NulBytes", [] { return std::string("G1 X1\0\0Y2\nG1 \0X3\n\0\0\0\n", 21); }},
    {"InvalidUtf8",
     [] { return std::string("G1 X\xFF\xFE Y\xC3( Z\xED\xA0\x80\nG1 F\xF8\x88\x80\x80\x80\n"); }},
    {"BlanksAndControlsOnly", [] { return Repeat(" \t\x01\x02\x1B\x7F\r\n\x0B\x0C\n", 10000); }},
    {"MovesOfControlCharacters", [] { return Repeat("G1 X\x01\x02 Y\x1B\x1F Z\x7F\n", 1000); }},
    {"OneLineOf100MB", [] { return "G1 X" + std::string(100 << 20, '7') + " Y2"; }},
    {"TenMillionLines", [] { return Repeat(";\n;\n;\n;\n;\n;\n;\n;\n;\nG1 X1\n", 1000000); }},
};

INSTANTIATE_TEST_SUITE_P(Files, HostileInput, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// A small disk for the test is a tmpfs mount, which only Linux offers.
#ifndef _WIN32
TEST(HostileOutput, AFullDiskKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
    // The command line writes on a thread of its own: a failure there must end the same way.
    TempDir dir;
    const std::string disk = dir / "disk";
    ::mkdir(disk.c_str(), 0755);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{disk};
    WriteFile(dir / "in.gcode", Repeat("G1 X1.234 Y5.678 Z0.2 F1200\n", 20000));
    WriteFile(disk + "/out.XML", "earlier program");
    const auto result =
        RunProcess(testing::CliProgram(), {"-o", disk + "/out.XML", "in.gcode"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "in.gcode: " + disk +
                              "/out.XML: File handling error occurred. Details: "
                              "EInOutError/Disk Full (No space left on device)\n");
    EXPECT_EQ(ReadFile(disk + "/out.XML"), "earlier program");
    EXPECT_EQ(testing::ListFolder(disk), "out.XML");
}

// What a careful user and an administrator try: each fails that file alone, with a message that
// says what happened, and never ends the program otherwise (an abort, a crash).
struct FailureCase {
    const char* name;
    // A shell command in the case's folder (which holds part.gcode); $CLI is the program.
    const char* command;
    // Makes what the case needs; false when it cannot here (a reason in `why`).
    bool (*setUp)(const TempDir& dir, std::string& why);
    std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, AreToldAndFailTheFileAlone) {
    const FailureCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "part.gcode", "G1 X1 Y2 Z3\n");
    std::string why;
    if (!c.setUp(dir, why)) GTEST_SKIP() << why;
    const std::string before = testing::ListFolder(dir.path());
    ::setenv("CLI", testing::CliProgram().c_str(), 1);
    const auto result = RunProcess("/bin/sh", {"-c", c.command}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(testing::ListFolder(dir.path()), before) << "nothing written, nothing left";
}

bool Nothing(const TempDir&, std::string&) { return true; }

const std::string kFileError = "File handling error occurred. Details: EInOutError/";

const FailureCase kFailures[] = {
    {"ClosedStandardOutput", "exec \"$CLI\" -o - part.gcode >&-", Nothing,
     "part.gcode: standard output: " + kFileError + "Disk Full (Bad file descriptor)\n"},
    {"ClosedStandardInput", "exec \"$CLI\" -o out.XML - <&-", Nothing,
     "<stdin>: " + kFileError + "Unknown Run-Time error : 009 (Bad file descriptor)\n"},
    {"ALinkLoopAsInput", "exec \"$CLI\" loop",
     [](const TempDir& dir, std::string&) {
         return ::symlink("loop", (dir / "loop").c_str()) == 0;
     },
     "loop: " + kFileError + "Invalid filename (Too many levels of symbolic links)\n"},
    {"ALinkLoopAsOutput", "exec \"$CLI\" -o loop part.gcode",
     [](const TempDir& dir, std::string&) {
         return ::symlink("loop", (dir / "loop").c_str()) == 0;
     },
     "part.gcode: loop: " + kFileError + "Invalid filename (Too many levels of symbolic links)\n"},
    {"AnOutputInAMissingFolder", "exec \"$CLI\" -o gone/part.XML part.gcode", Nothing,
     "part.gcode: gone/part.XML: " + kFileError + "Invalid filename (No such file or directory)\n"},
    {"AFullDevice", "exec \"$CLI\" -o full part.gcode",
     [](const TempDir& dir, std::string& why) {
         // The system's /dev/full, made here.
         if (::mknod((dir / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0) return true;
         why = std::string("cannot make a device here (needs root): ") + std::strerror(errno);
         return false;
     },
     "part.gcode: full: " + kFileError + "Disk Full (No space left on device)\n"},
    // The machine reading writes on the thread that formats its moves: the same errors.
    {"AFullDeviceMachineReading", "exec \"$CLI\" --machine -o full part.gcode",
     [](const TempDir& dir, std::string& why) {
         if (::mknod((dir / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0) return true;
         why = std::string("cannot make a device here (needs root): ") + std::strerror(errno);
         return false;
     },
     "part.gcode: full: " + kFileError + "Disk Full (No space left on device)\n"},
    {"ClosedStandardOutputMachineReading", "exec \"$CLI\" --machine -o - part.gcode >&-", Nothing,
     "part.gcode: standard output: " + kFileError + "Disk Full (Bad file descriptor)\n"},
    // Larger than any input read; sparse, it takes no room on the disk.
    {"AFileLargerThanAnyRead", "exec \"$CLI\" big.gcode",
     [](const TempDir& dir, std::string&) {
         WriteFile(dir / "big.gcode", "");
         return ::truncate((dir / "big.gcode").c_str(), static_cast<off_t>(MaxInputSize() + 1)) ==
                0;
     },
     "big.gcode: too large to read (over " + std::to_string(MaxInputSize() >> 20) + " MB)\n"},
#ifndef __SANITIZE_ADDRESS__
    // Memory runs out before the limit (128 MiB of address space): the same, never an abort.
    // (AddressSanitizer needs terabytes of address space for itself.)
    {"AnEndlessDevice", "ulimit -v 131072; exec \"$CLI\" -o out.XML /dev/zero", Nothing,
     "/dev/zero: too large to read (out of memory)\n"},
    {"AnEndlessStandardInput", "ulimit -v 131072; exec \"$CLI\" -o out.XML - < /dev/zero", Nothing,
     "<stdin>: too large to read (out of memory)\n"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Commands, Failures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace gcode2xml
