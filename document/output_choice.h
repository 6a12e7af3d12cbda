// Where the window writes the program of the text, and what it must ask the user first.
#pragma once

#include <optional>
#include <string>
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
    // Why nothing may be written there (no source is given, or it would overwrite the source):
    // told instead of any question.
    std::optional<std::string> refusal;
    // What to ask first, in this order; a question answered "no" writes nothing.
    std::vector<OutputQuestion> questions;
};

// The choice when the source field names `source`, the file loaded last was `loaded` (empty:
// none) and the table is `stale`. The program goes beside the source, with the extension
// ".XML" (the command line's rule).
OutputChoice ChooseOutput(const std::string& source, const std::string& loaded, bool stale);

}  // namespace document
