/*
 * Both directions pick the same encoding per platform, so a path survives the round trip; change
 * them together.
 */
#include "document/file_path.h"

#include <QFile>

#include "core/text/path_text.h"

namespace document {

std::string FilePath(const QString& path) {
#ifdef _WIN32
    return path.toUtf8().toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString FromFilePath(const std::string& path) {
#ifdef _WIN32
    return QString::fromStdString(path);
#else
    // Only a C string is passed, so decoding ends at the first NUL byte.
    return QFile::decodeName(path.c_str());
#endif
}

// Escaped before decoding; the result may no longer open the file.
QString ShownPath(const std::string& path) { return FromFilePath(gcode2xml::ShownName(path)); }

}  // namespace document
