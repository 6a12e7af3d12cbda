// Where the window writes the program of the text, and what it must ask the user first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace document {

// A question the window puts before a program is written; the window words it and gives its
// answers.
enum class OutputQuestion {
    // The source field names a file other than the one loaded, typed over it: the program goes
    // beside that file, perhaps another part's, whose program this is not. Write there, or not.
    kPathTypedOver,
    // The table is older than the text, a field or the robot setup: translate first and write,
    // write the table as it is, or write nothing.
    kStaleTable,
};

struct OutputChoice {
    // Where the program goes, as the file system takes it.
    std::string path;
    // Why nothing may be written there (the text failed, no source is given, or it would
    // overwrite the source): told instead of any question.
    std::optional<std::string> refusal;
    // What to ask first, in this order; a question answered "no" writes nothing.
    std::vector<OutputQuestion> questions;
};

// The choice when the source field names `source`, the file loaded last was `loaded` (empty:
// none), the table is `stale` and the text's `failure` (as the notes word it) stands: the file
// loaded last could not be read whole, or memory ran out translating it. The program goes
// beside the source, with the extension ".XML" (the command line's rule). After a failure
// nothing is written, as the command line writes nothing for a file it cannot read: the table
// holds none of the file's moves (or some of them), and would replace a good program beside it.
OutputChoice ChooseOutput(const std::string& source, const std::string& loaded, bool stale,
                          const std::optional<std::string>& failure = std::nullopt);

// Why no program is written after the text's `failure`: "No XML file written: FAILURE".
std::string FailedTextRefusal(std::string_view failure);

}  // namespace document
