// Win32 file access: the same contract as file_io_posix.cpp, with the codes of GetLastError.
#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/files/file_error.h"
#include "core/files/file_io_common.h"
#include "core/files/file_io_platform.h"
#include "core/files/gcode_file.h"
#include "core/text/wide_text.h"

namespace gcode2xml {

namespace {

// Windows' own words for a code, in the user's language, without the final period and line end.
std::string Reason(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (length != 0 && text) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                               0, nullptr, nullptr);
        reason.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), reason.data(), size,
                              nullptr, nullptr);
    }
    if (text) ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\r' ||
                               reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty()) reason = "error " + std::to_string(code);
    return reason;
}

FileError Error(DWORD code, IoStep step) {
    return {FileErrorMessage(Win32RuntimeText(code, step)), Reason(code)};
}

// Waits until the pipe `handle` has bytes to read or has ended, or until `stop` is set (false
// then). A pipe's ReadFile cannot be given up; PeekNamedPipe tells without waiting.
bool AwaitPipe(HANDLE handle, const std::atomic<bool>& stop) {
    for (;;) {
        if (stop) return false;
        DWORD available = 0;
        if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available != 0)
            return !stop;  // the read tells a failure, or the end
        ::Sleep(kStopCheckMs);
    }
}

// Reads `handle` to its end. With `stop`, the handle is a pipe whose bytes are waited for only
// until `stop` is set.
ReadResult ReadAll(HANDLE handle, std::size_t sizeHint, std::uint64_t limit,
                   const std::atomic<bool>* stop = nullptr) {
    return ReadUntilCtrlZ(sizeHint, limit,
                          [handle, stop](char* into, std::size_t size, FileError& error) {
                              if (stop && !AwaitPipe(handle, *stop)) {
                                  error = ReadStoppedError();
                                  return -1LL;
                              }
                              DWORD got = 0;
                              if (::ReadFile(handle, into, static_cast<DWORD>(size), &got, nullptr))
                                  return static_cast<long long>(got);
                              const DWORD code = ::GetLastError();
                              if (code == ERROR_BROKEN_PIPE)
                                  return 0LL;  // the writer of a pipe is done
                              error = Error(code, IoStep::Read);
                              return -1LL;
                          });
}

// A disk file's size and last write time, to tell whether it changed while it was read.
struct Stamp {
    LARGE_INTEGER size{};
    FILETIME written{};
    bool known = false;
};

Stamp StampOf(HANDLE handle) {
    Stamp stamp;
    stamp.known = ::GetFileSizeEx(handle, &stamp.size) &&
                  ::GetFileTime(handle, nullptr, nullptr, &stamp.written);
    return stamp;
}

bool ChangedSince(HANDLE handle, const Stamp& before) {
    const Stamp now = StampOf(handle);
    return before.known && now.known &&
           (now.size.QuadPart != before.size.QuadPart ||
            now.written.dwLowDateTime != before.written.dwLowDateTime ||
            now.written.dwHighDateTime != before.written.dwHighDateTime);
}

ReadResult ReadNamed(const std::string& path, std::uint64_t limit, const std::atomic<bool>* stop) {
    if (path.empty()) return {{}, Error(ERROR_PATH_NOT_FOUND, IoStep::OpenRead)};
    // Others may read the file meanwhile but not write it. (A pipe's open does not wait: with
    // no server, it fails.)
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {{}, Error(::GetLastError(), IoStep::OpenRead)};
    const DWORD type = ::GetFileType(handle);
    const bool disk = type == FILE_TYPE_DISK;
    const Stamp before = disk ? StampOf(handle) : Stamp{};
    const std::uint64_t size = before.known ? static_cast<std::uint64_t>(before.size.QuadPart) : 0;
    if (size > limit) {
        ::CloseHandle(handle);
        return {{}, TooLargeError(limit)};
    }
    ReadResult result = ReadAll(handle, static_cast<std::size_t>(size), limit,
                                type == FILE_TYPE_PIPE ? stop : nullptr);
    result.changed = disk && !result.error && ChangedSince(handle, before);
    ::CloseHandle(handle);
    return result;
}

}  // namespace

std::uint64_t MaxInputSize() { return platform::ReadLimit(); }

ReadResult ReadGCodeFile(const std::string& path) { return ReadGCodeFile(path, MaxInputSize()); }

ReadResult ReadGCodeFile(const std::string& path, std::uint64_t limit) {
    return ReadNamed(path, limit, nullptr);
}

ReadResult ReadGCodeFile(const std::string& path, std::uint64_t limit,
                         const std::atomic<bool>& stop) {
    return ReadNamed(path, limit, &stop);
}

bool MayWaitForInput(const std::string& path) {
    // Pipes and devices named in the device namespace (\\.\pipe\..., \\.\COM1). A
    // device's bare name (CON) is not told.
    return path.starts_with("\\\\.\\") || path.starts_with("//./");
}

ReadResult ReadGCodeDescriptor(int fd) { return ReadGCodeDescriptor(fd, MaxInputSize()); }

ReadResult ReadGCodeDescriptor(int fd, std::uint64_t limit) {
    HANDLE handle = fd == 0 ? ::GetStdHandle(STD_INPUT_HANDLE) : INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return {{}, Error(ERROR_INVALID_HANDLE, IoStep::Read)};
    return ReadAll(handle, 0, limit);
}

namespace platform {

FileError Error(ErrorCode code, IoStep step) {
    return gcode2xml::Error(static_cast<DWORD>(code), step);
}

ErrorCode InspectTarget(const std::string& path, Target& target, std::string& why) {
    target.path = path;
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_ACCESS_DENIED;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        why = "the file is read-only";
        return ERROR_ACCESS_DENIED;
    }
    // Opening also tells a device or pipe (NUL, CON, \\.\pipe\...), which is written in place,
    // from a file, which is replaced; and a file that another program holds open for writing
    // stays as it is.
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        target.inPlace = true;
        target.file = handle;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information))
        target.linked = information.nNumberOfLinks > 1;
    ::CloseHandle(handle);
    target.exists = true;
    return 0;
}

ErrorCode CreateNew(const std::string& path, bool, NativeFile& file) {
    // Others may not open it for writing or deleting while it is open: a later run's clean-up
    // (RemoveStaleTemporaries) cannot delete it.
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file = kNoFile;
        return ::GetLastError();
    }
    file = handle;
    return 0;
}

// ReplaceFileW gives the new file the old one's attributes, security descriptor and streams.
bool KeepAttributes(const Target&, NativeFile) { return true; }

ErrorCode OpenExisting(const std::string& path, bool write, NativeFile& file) {
    HANDLE handle =
        ::CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file = kNoFile;
        return ::GetLastError();
    }
    file = handle;
    return 0;
}

ErrorCode WriteAll(NativeFile file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!::WriteFile(static_cast<HANDLE>(file), bytes.data(), chunk, &put, nullptr))
            return ::GetLastError();
        bytes.remove_prefix(put);
    }
    return 0;
}

ErrorCode ReadSome(NativeFile file, char* into, std::size_t size, std::size_t& got) {
    DWORD read = 0;
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!::ReadFile(static_cast<HANDLE>(file), into, chunk, &read, nullptr))
        return ::GetLastError();
    got = read;
    return 0;
}

ErrorCode Rewind(NativeFile file) {
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(static_cast<HANDLE>(file), start, nullptr, FILE_BEGIN)
               ? 0
               : ::GetLastError();
}

ErrorCode Truncate(NativeFile file) {
    if (const auto code = Rewind(file)) return code;
    return ::SetEndOfFile(static_cast<HANDLE>(file)) ? 0 : ::GetLastError();
}

void StartSync(NativeFile) {}

// FlushFileBuffers at the end writes the file out; Windows has no call that starts the writing
// of a part of a file without waiting for it.
void StartWriteback(NativeFile, std::uint64_t, std::uint64_t) {}
void AwaitWriteback(NativeFile, std::uint64_t, std::uint64_t) {}

ErrorCode Sync(NativeFile file) {
    return ::FlushFileBuffers(static_cast<HANDLE>(file)) ? 0 : ::GetLastError();
}

ErrorCode Close(NativeFile file) {
    return ::CloseHandle(static_cast<HANDLE>(file)) ? 0 : ::GetLastError();
}

ErrorCode Replace(const std::string& from, const std::string& to, bool synced) {
    const std::wstring source = Wide(from);
    const std::wstring destination = Wide(to);
    // Over an existing file, ReplaceFileW keeps what the old file had that a new one would not
    // (its security descriptor, attributes, streams); to a new name, a move.
    if (::GetFileAttributesW(destination.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (::ReplaceFileW(destination.c_str(), source.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return 0;
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) return code;
    }
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (synced ? MOVEFILE_WRITE_THROUGH : 0);
    return ::MoveFileExW(source.c_str(), destination.c_str(), flags) ? 0 : ::GetLastError();
}

// NTFS journals its folders' entries, and a move with MOVEFILE_WRITE_THROUGH returns once it is
// on the disk; a folder cannot be flushed by itself.
ErrorCode SyncFolder(const std::string&) { return 0; }

void Remove(const std::string& path) { ::DeleteFileW(Wide(path).c_str()); }

NativeFile StandardFile(int fd) {
    return ::GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

// A console's Ctrl+C ends the program at once; its temporary file is left to a later run's
// clean-up.
int GuardTemporary(const std::string&) { return -1; }
void ReleaseTemporary(int) {}

namespace {

// The holds alive, and whether a console's Ctrl+C, Ctrl+Break or closing came during one.
std::atomic<long> holds = 0;
std::atomic<bool> held = false;
// How a program ended by Ctrl+C ends (as without the handler).
constexpr UINT kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

BOOL WINAPI OnConsoleControl(DWORD event) {
    // Noted first, then the holds read: a hold that ends meanwhile sees the note (its end reads
    // them in the other order), so that one of the two ends the program.
    held = true;
    if (holds.load() == 0) return FALSE;  // the default: the program ends now
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // when the hold ends
    // The console is closing, the user logging off or the system shutting down: the program
    // ends when this handler returns, which it does not; the hold's end ends the program.
    for (;;) ::Sleep(INFINITE);
}

}  // namespace

void CatchInterruptions() {
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
}

void HoldInterruptions(void*) {
    CatchInterruptions();
    holds.fetch_add(1);
}

void ReleaseInterruptions(const void*) {
    if (holds.fetch_sub(1) == 1 && held.load()) ::ExitProcess(kControlCExit);
}

namespace {

std::string Narrow(const wchar_t* wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string narrow(static_cast<std::size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& spared) {
    WIN32_FIND_DATAW found{};
    const std::wstring prefix = Wide(folder) + L"\\";
    HANDLE search = ::FindFirstFileW((prefix + L".gcode2xml-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    constexpr std::uint64_t kDay = 24ull * 60 * 60 * 10'000'000;  // in 100 ns
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (ticks(now) - ticks(found.ftLastWriteTime) < kDay) continue;
        if (std::find(spared.begin(), spared.end(), Narrow(found.cFileName)) != spared.end())
            continue;
        // A file a run still writes is open without sharing its deletion: this fails.
        ::DeleteFileW((prefix + found.cFileName).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

std::vector<std::string> FolderNames(const std::string& folder, std::string_view prefix,
                                     std::string_view suffix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern =
        Wide(folder) + L"\\" + Wide(std::string(prefix)) + L"*" + Wide(std::string(suffix));
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::string name = Narrow(found.cFileName);
        // (The pattern also matches short names.)
        if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix))
            names.push_back(std::move(name));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

ErrorCode OpenUnheld(const std::string& path, NativeFile& file) {
    // The run that made the file shares it for reading alone while it is open: this fails then.
    HANDLE handle =
        ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file = kNoFile;
        return ::GetLastError();
    }
    file = handle;
    return 0;
}

void RemoveOpen(const std::string& path, NativeFile file) {
    ::CloseHandle(static_cast<HANDLE>(file));
    ::DeleteFileW(Wide(path).c_str());
}

std::string AbsolutePath(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    if (::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr) == 0) return path;
    return Narrow(full.c_str());
}

std::optional<FileIdentity> IdentityOf(const std::string& path, bool* regular,
                                       std::uint64_t* size) {
    if (path.empty()) return std::nullopt;
    HANDLE handle =
        ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(handle, &information);
    const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    ::CloseHandle(handle);
    if (!known) return std::nullopt;
    if (regular) *regular = disk && !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (size)
        *size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                information.nFileSizeLow;
    return FileIdentity{
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

std::uint64_t ReadLimit() {
    constexpr std::uint64_t kMost = kMostRead;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return kMost;
    return std::min<std::uint64_t>(kMost, status.ullTotalPhys / 2);
}

}  // namespace platform

}  // namespace gcode2xml

#endif  // _WIN32
