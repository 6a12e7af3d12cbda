// File failures, reported in the one message the user sees for any of them:
// "File handling error occurred. Details: EInOutError/<runtime text>".
#pragma once

#include <string>
#include <string_view>

namespace gcode2xml {

// What the program was doing when the platform reported a failure; a failed write reads
// "Disk Full" whatever the platform said, and so does a full disk (or quota) at any step; a
// missing file is told from a missing folder only when opening for reading.
enum class IoStep { OpenRead, Read, OpenWrite, Write };

inline constexpr std::string_view kFileErrorPrefix =
    "File handling error occurred. Details: EInOutError/";

// The whole message for a runtime text such as "File not found".
std::string FileErrorMessage(std::string_view runtimeText);

// "Unknown Run-Time error : %3.3d", with codes 19 to 31 raised by 131 as the runtime does.
std::string UnknownRuntimeErrorText(long code);

// The runtime text for an errno value. For ENOENT while opening for reading, `path` tells a
// missing file ("File not found") from a missing folder ("Invalid filename").
std::string PosixRuntimeText(int err, IoStep step, std::string_view path = {});

// The runtime text for a Win32 error code (GetLastError). Pure, so it is tested everywhere.
std::string Win32RuntimeText(unsigned long code, IoStep step);

}  // namespace gcode2xml
