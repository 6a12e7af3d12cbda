// The one conversion between a path as the window shows it (QString) and a path as the file
// system and the core take it (std::string): UTF-8 for the core's Win32 layer, the local
// encoding elsewhere.
#pragma once

#include <QString>
#include <string>

namespace document {

std::string FilePath(const QString& path);
QString FromFilePath(const std::string& path);
// A path as the notes and messages name it: its control characters escaped, so that no name can
// break a line or fake one.
QString ShownPath(const std::string& path);

}  // namespace document
