// Win32 file access: the same contract as file_io_posix.cpp, with the codes of GetLastError.
#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "core/byte_output.h"
#include "core/file_error.h"
#include "core/file_io_common.h"
#include "core/gcode_file.h"
#include "core/replacing_file.h"

namespace gcode2xml {

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          size);
    return wide;
}

std::string Message(DWORD code, IoStep step) {
    return FileErrorMessage(Win32RuntimeText(code, step));
}

ReadResult ReadAll(HANDLE handle) {
    return ReadUntilCtrlZ(0, [handle](char* into, std::size_t size, std::string& error) {
        DWORD got = 0;
        if (::ReadFile(handle, into, static_cast<DWORD>(size), &got, nullptr))
            return static_cast<long long>(got);
        const DWORD code = ::GetLastError();
        if (code == ERROR_BROKEN_PIPE) return 0LL;  // the writer of a pipe is done
        error = Message(code, IoStep::Read);
        return -1LL;
    });
}

bool WriteFully(HANDLE handle, std::string_view bytes, DWORD& code) {
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &put, nullptr)) {
            code = ::GetLastError();
            return false;
        }
        bytes.remove_prefix(put);
    }
    return true;
}

}  // namespace

ReadResult ReadGCodeFile(const std::string& path) {
    if (path.empty()) return {{}, FileErrorMessage("Invalid filename")};
    // Others may read the file meanwhile but not write it.
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {{}, Message(::GetLastError(), IoStep::OpenRead)};
    ReadResult result = ReadAll(handle);
    ::CloseHandle(handle);
    return result;
}

ReadResult ReadGCodeDescriptor(int fd) {
    HANDLE handle = fd == 0 ? ::GetStdHandle(STD_INPUT_HANDLE) : INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE) return {{}, Message(ERROR_INVALID_HANDLE, IoStep::Read)};
    return ReadAll(handle);
}

bool DescriptorOutput::Write(std::string_view bytes) {
    if (error_) return false;
    HANDLE handle = ::GetStdHandle(fd_ == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD code = 0;
    if (WriteFully(handle, bytes, code)) return true;
    error_ = Message(code, IoStep::Write);
    return false;
}

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    if (!temporary_.empty()) ::DeleteFileW(Wide(temporary_).c_str());
    temporary_.clear();
}

std::optional<std::string> ReplacingFile::Open(const std::string& path) {
    Discard();
    error_.reset();
    if (path.empty()) return error_ = FileErrorMessage("Invalid filename");
    target_ = path;

    const DWORD attributes = ::GetFileAttributesW(Wide(target_).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            return error_ = Message(ERROR_ACCESS_DENIED, IoStep::OpenWrite);
        // A file another program holds open for writing stays as it is.
        HANDLE probe = ::CreateFileW(Wide(target_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return error_ = Message(::GetLastError(), IoStep::OpenWrite);
        ::CloseHandle(probe);
    }

    const std::string folder = FolderOf(target_, "\\/:");
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "\\.gcode2xml-%08x.tmp", static_cast<unsigned>(random()));
        std::string candidate = folder + name;
        HANDLE handle = ::CreateFileW(Wide(candidate).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            temporary_ = std::move(candidate);
            return std::nullopt;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS) return error_ = Message(code, IoStep::OpenWrite);
    }
    return error_ = Message(ERROR_FILE_EXISTS, IoStep::OpenWrite);
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (error_ || !handle_) return false;
    DWORD code = 0;
    if (WriteFully(static_cast<HANDLE>(handle_), bytes, code)) return true;
    error_ = Message(code, IoStep::Write);
    Discard();
    return false;
}

std::optional<std::string> ReplacingFile::Commit() {
    if (error_) return error_;
    if (!handle_) return error_ = Message(ERROR_INVALID_HANDLE, IoStep::Write);
    HANDLE handle = static_cast<HANDLE>(handle_);
    handle_ = nullptr;
    if (!::CloseHandle(handle)) {
        error_ = Message(::GetLastError(), IoStep::Write);
        Discard();
        return error_;
    }
    if (!::MoveFileExW(Wide(temporary_).c_str(), Wide(target_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error_ = Message(::GetLastError(), IoStep::OpenWrite);
        Discard();
        return error_;
    }
    temporary_.clear();
    return std::nullopt;
}

}  // namespace gcode2xml

#endif  // _WIN32
