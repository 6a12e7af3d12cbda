// Machine reading: a subroutine that the program calls without defining it, read from NAME.ngc
// in the program's own folder, as LinuxCNC 2.9 finds it (each case beside rs274's), and only
// there: a plain name, a regular file, of a bounded size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/gcode/machine_reader.h"
#include "core/gcode/subroutine_files.h"
#include "core/gcode/translation_notes.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

namespace fs = std::filesystem;

struct LineSink final : MoveSink {
    std::vector<std::string> points;  // "x y z @line"
    void AddMove(const Move& move, std::size_t line) override {
        points.push_back(std::string(move.x) + " " + std::string(move.y) + " " +
                         std::string(move.z) + " @" + std::to_string(line));
    }
};

std::vector<std::string> Told(const TranslationNotes& notes) {
    std::vector<std::string> told;
    for (const NoteLine& note : DescribeNotes(notes))
        told.push_back(std::to_string(note.line) + ": " + note.text);
    return told;
}

const std::string kNotDefined =
    ": 1 call of subroutines or subprograms that the file does not define (O call, M98 P) "
    "skipped";

struct FileCase {
    const char* name;
    std::string program;
    std::vector<std::string> points;
    std::vector<std::string> told = {};
};

std::ostream& operator<<(std::ostream& out, const FileCase& c) { return out << c.name; }

// The folder "program" beside its parent's files: sq.ngc (a move to #1, 0, 0), two.ngc (which
// calls sq.ngc), self.ngc (which calls itself), other.ngc (which defines another name), big.ngc
// (beyond the size limit), link.ngc (a link to sq.ngc), dir.ngc (a folder), and up.ngc beside
// the folder.
class SubroutineFile : public ::testing::TestWithParam<FileCase> {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TempDir;
        const fs::path program = fs::path(folder_->path()) / "program";
        fs::create_directory(program);
        const std::string square = "o<sq> sub\nG0 X#1 Y0 Z0\no<sq> endsub\n";
        testing::WriteFile(program / "sq.ngc", square);
        testing::WriteFile(program / "100.ngc", "o100 sub\nG0 X[#1 * 2] Y0 Z0\no100 endsub\n");
        testing::WriteFile(program / "two.ngc",
                           "(first)\no<two> sub\no<sq> call [#1 + 1]\nG0 Y1\no<two> endsub\n");
        testing::WriteFile(program / "self.ngc", "o<self> sub\no<self> call\no<self> endsub\n");
        testing::WriteFile(program / "other.ngc", "o<elsewhere> sub\nG0 X9\no<elsewhere> endsub\n");
        testing::WriteFile(program / "big.ngc",
                           "o<big> sub\nG0 X1 Y0 Z0\no<big> endsub\n" +
                               std::string(machine::kSubroutineFileLimit, '\n'));
        std::error_code error;
        fs::create_symlink(program / "sq.ngc", program / "link.ngc", error);
        fs::create_directory(program / "dir.ngc");
        testing::WriteFile(fs::path(folder_->path()) / "up.ngc",
                           "o<up> sub\nG0 X7 Y0 Z0\no<up> endsub\n");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string Folder() { return (fs::path(folder_->path()) / "program").string(); }
    static testing::TempDir* folder_;
};

testing::TempDir* SubroutineFile::folder_ = nullptr;

TEST_P(SubroutineFile, IsReadFromTheProgramsFolderOnly) {
    const FileCase& c = GetParam();
    LineSink sink;
    TranslationNotes notes;
    ReadAsMachine(c.program, "100", "40", {.machine = true, .folder = Folder()}, sink, &notes);
    EXPECT_EQ(sink.points, c.points);
    EXPECT_EQ(Told(notes), c.told);
}

const FileCase kFileCases[] = {
    // The moves of a subroutine file are told on the line that called it.
    {"Found", "G0 X0 Y0 Z0\no<sq> call [3]\nG0 X1\n", {"0 0 0 @1", "3 0 0 @2", "1 0 0 @3"}},
    // Names are read in lower case, as LinuxCNC reads them, and numbers are names too.
    {"NamedInCapitals", "G0 X0 Y0 Z0\nO<SQ> CALL [2]\n", {"0 0 0 @1", "2 0 0 @2"}},
    {"Numbered", "G0 X0 Y0 Z0\no100 call [2]\n", {"0 0 0 @1", "4 0 0 @2"}},
    // A file's call of another file is told on the program's line too.
    {"CalledByAFile", "G0 X0 Y0 Z0\no<two> call [1]\n", {"0 0 0 @1", "2 0 0 @2", "2 1 0 @2"}},
    {"CalledTwiceReadOnce",
     "G0 X0 Y0 Z0\no<sq> call [1]\no<sq> call [2]\n",
     {"0 0 0 @1", "1 0 0 @2", "2 0 0 @3"}},
    {"NoSuchFile",
     "G0 X0 Y0 Z0\no<none> call\nG0 X1\n",
     {"0 0 0 @1", "1 0 0 @3"},
     {"2" + kNotDefined}},
    {"FileDefinesAnotherName", "G0 X0 Y0 Z0\no<other> call\n", {"0 0 0 @1"}, {"2" + kNotDefined}},
    // Only the folder itself: no path in the name, no link, no folder, nothing too large.
    {"NameWithAFolder", "G0 X0 Y0 Z0\no<../up> call\n", {"0 0 0 @1"}, {"2" + kNotDefined}},
    {"NameWithABackslash", "G0 X0 Y0 Z0\no<..\\up> call\n", {"0 0 0 @1"}, {"2" + kNotDefined}},
    {"ALink", "G0 X0 Y0 Z0\no<link> call [1]\n", {"0 0 0 @1"}, {"2" + kNotDefined}},
    {"AFolder", "G0 X0 Y0 Z0\no<dir> call\n", {"0 0 0 @1"}, {"2" + kNotDefined}},
    {"TooLarge", "G0 X0 Y0 Z0\no<big> call\n", {"0 0 0 @1"}, {"2" + kNotDefined}},
    // Calls without end stop at LinuxCNC's depth, as within one file.
    {"CallsItselfForEver",
     "G0 X0 Y0 Z0\no<self> call\nG0 X1\n",
     {"0 0 0 @1"},
     {"2: reading stopped: calls nested deeper than 10 levels; the program's calls do not end"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SubroutineFile, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text of no file looks for none.
TEST(SubroutineFileWithoutFolder, IsNotLookedFor) {
    LineSink sink;
    TranslationNotes notes;
    ReadAsMachine("G0 X0 Y0 Z0\no<sq> call [3]\n", "100", "40", {.machine = true}, sink, &notes);
    EXPECT_EQ(sink.points, std::vector<std::string>{"0 0 0 @1"});
    EXPECT_EQ(Told(notes), std::vector<std::string>{"2" + kNotDefined});
}

TEST(SubroutineFileName, IsPlain) {
    for (const char* name : {"sq", "100", "my-sub_2", "a.b"})
        EXPECT_TRUE(machine::IsPlainSubroutineName(name)) << name;
    for (const char* name : {"", ".", "..", "../up", "a/b", "a\\b", "c:x", ".hidden", "a b"})
        EXPECT_FALSE(machine::IsPlainSubroutineName(name)) << name;
}

}  // namespace
}  // namespace gcode2xml
