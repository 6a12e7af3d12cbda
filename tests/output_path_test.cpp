#include "core/output_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

struct PathCase {
    std::string source;
    std::string output;
};

class XmlPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(XmlPaths, ReplaceOrAppendTheExtension) {
    EXPECT_EQ(XmlPathFor(GetParam().source), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, XmlPaths,
    ::testing::Values(PathCase{"C:\\parts\\bracket.gcode", "C:\\parts\\bracket.XML"},
                      PathCase{"C:\\parts\\bracket", "C:\\parts\\bracket.XML"},
                      PathCase{"C:\\parts.old\\bracket", "C:\\parts.old\\bracket.XML"},
                      PathCase{"C:\\parts\\.nc", "C:\\parts\\.nc.XML"},
                      PathCase{"/home/u/jobs/part.tar.gcode", "/home/u/jobs/part.tar.XML"},
                      PathCase{"/home/u/jobs.v2/part", "/home/u/jobs.v2/part.XML"},
                      PathCase{"part.", "part.XML"}, PathCase{"C:a.b", "C:a.XML"},
                      PathCase{"C:.b", "C:.b.XML"}, PathCase{"part.xml", "part.XML"},
                      PathCase{"", ".XML"}));

TEST(RefuseOutput, AnEmptySourceIsRefused) {
    EXPECT_EQ(RefuseOutput("", ".XML"), "No XML file written: no source file is given.");
}

TEST(RefuseOutput, TheSourceItselfIsRefused) {
    EXPECT_EQ(RefuseOutput("job.XML", "job.XML"),
              "No XML file written: it would overwrite the source file job.XML");
}

TEST(RefuseOutput, TheSourceUnderAnotherNameIsRefused) {
    testing::TempDir dir;
    testing::WriteFile(dir / "job.XML", "G1 X1\n");
    EXPECT_TRUE(RefuseOutput(dir / "job.XML", dir / "." + testing::kSeparator + "job.XML"));
    std::error_code error;
    std::filesystem::create_symlink("job.XML", dir / "alias.XML", error);
    // Windows lets only administrators and developer mode make links.
    if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
    EXPECT_TRUE(RefuseOutput(dir / "alias.XML", dir / "job.XML"));
}

TEST(RefuseOutput, AnotherFileIsAllowed) {
    testing::TempDir dir;
    testing::WriteFile(dir / "job.gcode", "G1 X1\n");
    testing::WriteFile(dir / "job.XML", "old");
    EXPECT_EQ(RefuseOutput(dir / "job.gcode", dir / "job.XML"), std::nullopt);
    EXPECT_EQ(RefuseOutput(dir / "missing.gcode", dir / "missing.XML"), std::nullopt);
}

}  // namespace
}  // namespace gcode2xml
