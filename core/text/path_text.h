// Paths as text, before any file system sees them, and as messages show them.
#pragma once

#include <string>
#include <string_view>

namespace gcode2xml {

// The folder that holds `path`: "." for a bare name, the root for a name in the root. A
// separator is any of `separators`; a ":" (a Windows drive) stays with the folder.
std::string FolderOf(std::string_view path, std::string_view separators);

// A file's name (or any path) as every message shows it: LF, CR and tab as \n, \r and \t, the
// other control characters (C0, DEL and the C1 controls), the line and paragraph separators
// U+2028 and U+2029, and bytes that are no UTF-8 as \xNN, a byte at a time. A name may hold any
// of them (only "/" and NUL are barred on POSIX), and printed raw it could end a message's line
// and fake another one, or drive the terminal. The rest stays as it is, backslashes too (a
// Windows path is full of them); the result holds none of the characters escaped, so showing
// it again gives it unchanged.
std::string ShownName(std::string_view name);

}  // namespace gcode2xml
