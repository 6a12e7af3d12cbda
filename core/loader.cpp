/*
 * Reads through ReadTextFile and moves its bytes and error into a LoadResult.
 */
#include "loader.h"

#include "file_io.h"

namespace gcode2xml {

LoadResult LoadGCodeFile(const std::string& path) {
    ReadResult read = ReadTextFile(path);
    return {std::move(read.bytes), std::move(read.error)};
}

}  // namespace gcode2xml
