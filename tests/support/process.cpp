#include "tests/support/process.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/text/wide_text.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml::testing {

#ifdef _WIN32
namespace {

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a
// blank or a quote (or is empty), backslashes doubled only before a quote.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows whether they need doubling: a\b
        // keeps its one, while one backslash before a quote becomes 1 * 2 + 1 = 3, the last of
        // them escaping the quote.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled to keep it from
    // being read as part of the argument.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

HANDLE OpenInherited(const std::string& path, bool write) {
    // TRUE makes the handle inheritable; without it the child could not use the number passed in
    // STARTUPINFO.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace
#endif

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& input) {
    // Files rather than pipes: nothing can block on a full pipe.
    TempDir streams;
    const std::string in = streams / "in", out = streams / "out", err = streams / "err";
    WriteFile(in, input);
    ProcessResult result;

#ifdef _WIN32
    std::wstring commandLine = Quoted(Wide(program));
    for (const auto& arg : args) commandLine += L" " + Quoted(Wide(arg));
    PROCESS_INFORMATION process{};
    // Under Wine a start can fail by chance, the child dying in its own start-up before any of
    // its code ran (seen once in some thousand starts on a loaded machine): nothing of the
    // program under test happened, so the start is tried again, a few times, before it fails.
    DWORD lastError = 0;
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) ::Sleep(200u * static_cast<DWORD>(attempt));
        HANDLE handles[3] = {OpenInherited(in, false), OpenInherited(out, true),
                             OpenInherited(err, true)};
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = handles[0];
        startup.hStdOutput = handles[1];
        startup.hStdError = handles[2];
        started = handles[0] != INVALID_HANDLE_VALUE && handles[1] != INVALID_HANDLE_VALUE &&
                  handles[2] != INVALID_HANDLE_VALUE &&
                  ::CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr,
                                   TRUE, 0, nullptr, Wide(cwd).c_str(), &startup, &process);
        if (!started) lastError = ::GetLastError();
        for (HANDLE handle : handles)
            if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    if (!started)
        throw std::runtime_error("cannot start " + program + " (Windows error " +
                                 std::to_string(lastError) + ")");
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    result.status = static_cast<int>(code);
#else
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fdIn = ::open(in.c_str(), O_RDONLY);
        const int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(fdIn, 0);
        ::dup2(fdOut, 1);
        ::dup2(fdErr, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
#endif
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

std::string CliProgram() {
    const char* program = std::getenv("GCODE2XML_CLI");
    // A variable set to nothing counts as unset.
    if (!program || !*program) throw std::runtime_error("GCODE2XML_CLI is not set");
    return program;
}

}  // namespace gcode2xml::testing
