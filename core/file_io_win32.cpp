// Win32 file access: the same contract as file_io_posix.cpp, with the codes of GetLastError.
#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "core/file_error.h"
#include "core/file_io_common.h"
#include "core/file_io_platform.h"
#include "core/gcode_file.h"
#include "core/wide_text.h"

namespace gcode2xml {

namespace {

std::string Message(DWORD code, IoStep step) {
    return FileErrorMessage(Win32RuntimeText(code, step));
}

ReadResult ReadAll(HANDLE handle, bool file) {
    return ReadUntilCtrlZ(0, file, [handle](char* into, std::size_t size, std::string& error) {
        DWORD got = 0;
        if (::ReadFile(handle, into, static_cast<DWORD>(size), &got, nullptr))
            return static_cast<long long>(got);
        const DWORD code = ::GetLastError();
        // ReadUntilCtrlZ takes 0 as the end of the input, but a negative number as a failure that
        // drops an unfinished last line. A closed pipe must count as the end, or piped text
        // without a final line end would lose its last line.
        if (code == ERROR_BROKEN_PIPE) return 0LL;  // the writer of a pipe is done
        error = Message(code, IoStep::Read);
        return -1LL;
    });
}

}  // namespace

ReadResult ReadGCodeFile(const std::string& path) {
    if (path.empty()) return {{}, FileErrorMessage("Invalid filename")};
    // Others may read the file meanwhile but not write it.
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {{}, Message(::GetLastError(), IoStep::OpenRead)};
    ReadResult result = ReadAll(handle, true);
    ::CloseHandle(handle);
    return result;
}

ReadResult ReadGCodeDescriptor(int fd) {
    // Only descriptor 0 has a handle here; another number is reported as an invalid handle. The
    // handle is the process's own standard input, so it is left open after reading.
    HANDLE handle = fd == 0 ? ::GetStdHandle(STD_INPUT_HANDLE) : INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE) return {{}, Message(ERROR_INVALID_HANDLE, IoStep::Read)};
    return ReadAll(handle, false);
}

namespace platform {

std::string Message(ErrorCode code, IoStep step) { return gcode2xml::Message(code, step); }

ErrorCode InspectTarget(const std::string& path, Target& target) {
    target.path = path;
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a path with no file
    // would look like a read-only folder and be refused.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return ERROR_ACCESS_DENIED;
    // Opening also tells a device or pipe (NUL, CON, \\.\pipe\...), which is written in place,
    // from a file, which is replaced; and a file that another program holds open for writing
    // stays as it is.
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // No file yet is no error: exists stays false and the caller creates one. A missing folder
        // has another code, ERROR_PATH_NOT_FOUND, and is reported.
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        target.inPlace = true;
        // The open handle passes to the caller through target, so it is not closed here.
        target.file = handle;
        return 0;
    }
    ::CloseHandle(handle);
    target.exists = true;
    return 0;
}

// The mode arguments matter to POSIX only. CREATE_NEW fails with ERROR_FILE_EXISTS when the name
// is taken, which is kExists and makes ReplacingFile::Open try another name. The handle shares
// reading alone, so the file can be neither renamed nor deleted by name until it is closed.
ErrorCode CreateNew(const std::string& path, bool, unsigned, NativeFile& file) {
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file = kNoFile;
        return ::GetLastError();
    }
    file = handle;
    return 0;
}

ErrorCode WriteAll(NativeFile file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in 32 bits, so larger pieces are split: 2.5 GiB goes out as 1, 1 and
        // 0.5 GiB.
        const DWORD chunk =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!::WriteFile(static_cast<HANDLE>(file), bytes.data(), chunk, &put, nullptr))
            return ::GetLastError();
        bytes.remove_prefix(put);
    }
    return 0;
}

ErrorCode Close(NativeFile file) {
    return ::CloseHandle(static_cast<HANDLE>(file)) ? 0 : ::GetLastError();
}

ErrorCode Replace(const std::string& from, const std::string& to) {
    return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : ::GetLastError();
}

void Remove(const std::string& path) { ::DeleteFileW(Wide(path).c_str()); }

NativeFile StandardFile(int fd) {
    // Any number but 2 gives standard output.
    return ::GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

}  // namespace platform

}  // namespace gcode2xml

#endif  // _WIN32
