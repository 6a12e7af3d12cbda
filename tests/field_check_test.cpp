/*
 * Checks how the text of a velocity or acceleration field is judged as a positive number, and the
 * warnings built from that verdict. A table pairs each text with the reason expected for refusing
 * it, or with nothing when it is accepted, and one test body runs once per pair. A second test
 * looks for the same reasons inside whole warnings.
 */
#include "core/gcode/field_check.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace gcode2xml {
namespace {

struct FieldCase {
    const char* text;
    std::optional<std::string> why;  // nothing: a positive number
};

class Field : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Field, IsAPositiveNumberOrSaysWhyNot) {
    // The optional itself is compared, so a reason given for a good number fails just as a missing
    // or wrong reason for a bad one does.
    EXPECT_EQ(NotPositiveNumber(GetParam().text), GetParam().why);
}

const std::string kEmpty = "it is empty";
const std::string kNotANumber = "it is not a number";
const std::string kNotAbove0 = "it is not above 0";

INSTANTIATE_TEST_SUITE_P(
    Texts, Field,
    ::testing::Values(FieldCase{"100", std::nullopt}, FieldCase{"0,5", std::nullopt},
                      FieldCase{" 12.5\t", std::nullopt}, FieldCase{"+3", std::nullopt},
                      FieldCase{".5", std::nullopt}, FieldCase{"0.001", std::nullopt},
                      FieldCase{"", kEmpty}, FieldCase{" \t", kEmpty},
                      FieldCase{"fast<&", kNotANumber}, FieldCase{"1e3", kNotANumber},
                      FieldCase{"1,000,5", kNotANumber}, FieldCase{"1 2", kNotANumber},
                      FieldCase{"100mm", kNotANumber}, FieldCase{"0x10", kNotANumber},
                      FieldCase{"0", kNotAbove0}, FieldCase{"-5", kNotAbove0},
                      FieldCase{"-0", kNotAbove0}, FieldCase{"0,000", kNotAbove0}),
    [](const ::testing::TestParamInfo<FieldCase>& info) {
        // The index keeps the names apart: ".5" and "-5" would both become "_5", but are Case4__5
        // and Case15__5 with it.
        std::string name = "Case" + std::to_string(info.index) + "_";
        // GoogleTest takes only letters, digits and underscores in a name. The cast is needed
        // because isalnum is undefined for a negative char.
        for (const char c : std::string(info.param.text))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(FieldNotes, WarnOfEachFieldThatIsNotAPositiveNumber) {
    EXPECT_TRUE(FieldNotes("100", "40").empty());
    const std::vector<NoteLine> notes = FieldNotes("fast<&", "-5");
    // Ends the test on a wrong count, before notes[0] and notes[1] are read.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text,
              "velocity \"fast<&\" is not a positive number: it is not a number; the moves before "
              "the first F word are written with it as it stands");
    EXPECT_EQ(notes[1].text,
              "acceleration \"-5\" is not a positive number: it is not above 0; every move is "
              "written with it as it stands");
    for (const NoteLine& note : notes) {
        EXPECT_EQ(note.line, 0u);
        EXPECT_EQ(note.count, 0u);
        EXPECT_EQ(note.kind, NoteKind::kWarning);
    }
    ASSERT_EQ(FieldNotes("", "40").size(), 1u);
    EXPECT_EQ(FieldNotes("", "40")[0].text,
              "velocity \"\" is not a positive number: it is empty; the moves before the first F "
              "word are written with it as it stands");
}

}  // namespace
}  // namespace gcode2xml
