// The command line's arguments: whatever they are, the command ends with status 0, 1 or 2 and
// never crashes, and it writes nowhere but its working folder.
//
// The input is the arguments, split at NUL bytes (at most 32; none when it is empty), after a first
// "--no-sync" (the disk need not be waited for). The command runs in a folder of its own under
// TMPDIR, holding a few G-code files and robot setups that are laid anew before each run; every
// other file there is removed after it. Standard input is an empty file beside that folder. A "/"
// in an argument becomes "_" and ".." becomes "._", so that no argument names a file elsewhere. Run
// it with -close_fd_mask=3 (fuzz/run.sh does): the command's messages and programs on standard
// output and error are then discarded, and the fuzzer's reports are not.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_line.h"

namespace {

namespace fs = std::filesystem;

// Told where the sanitizers report: with -close_fd_mask, standard error goes nowhere.
[[noreturn]] void Fail(const char* what, std::string_view text = {}) {
    const std::string message =
        "property broken: " + std::string(what) + " [" + std::string(text) + "]";
    __sanitizer_report_error_summary(message.c_str());
    std::abort();
}

// The files the arguments may name, as the command-line cases name theirs.
const std::vector<std::pair<std::string, std::string>> kInputs = {
    {"part.gcode", "G21 G90\nG0 X0 Y0 Z5\nG1 Z0 F600\nG1 X10 Y0 F1200\nG1 X10 Y10\nG0 Z5\n"},
    {"arc.nc", "G21 G90 G17\nG0 X0 Y0\nG1 Z-1 F100\nG2 X10 Y0 I5 J0 F300\nG20 G91 G1 X1\n"},
    {"job.XML", "<?xml version=\"1.0\"?>\n<Program />\n"},
    {"robot.toml",
     "[placement]\noffset = [400, -100, 50]\nrotate_z = 90\n[motion]\nsmooth = 5\n"
     "max_velocity = 200\nrapid_velocity = 180\nfeed_units = \"mm/min\"\n[workspace]\n"
     "reach = 850.0\n[output]\ndescribe = \"line\"\nmax_moves = 2\n"},
    {"bad.toml", "[placement]\nrotate_z = \"90\"\n"},
};

fs::path folder;  // the command's working folder
fs::path home;    // the folder that holds it, and nothing else but standard input's file

void LayInputs() {
    for (const auto& [name, text] : kInputs) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) Fail("cannot write an input file", name);
    }
}

bool IsInput(const fs::path& name) {
    for (const auto& input : kInputs)
        if (name == input.first) return true;
    return false;
}

std::string Harmless(std::string arg) {
    for (char& c : arg)
        if (c == '/') c = '_';
    for (std::size_t at = 0; (at = arg.find("..", at)) != std::string::npos;) arg[++at] = '_';
    return arg;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    home = fs::path(tmp && *tmp ? tmp : "/tmp") / ("fuzz_options." + std::to_string(::getpid()));
    folder = home / "work";
    fs::remove_all(home);
    fs::create_directories(folder);
    const fs::path input = home / "stdin";
    std::ofstream(input).close();
    const int fd = ::open(input.c_str(), O_RDONLY);
    if (fd < 0 || ::dup2(fd, 0) < 0) Fail("cannot make standard input");
    ::close(fd);
    std::atexit([] {
        std::error_code error;
        fs::remove_all(home, error);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args = {"--no-sync"};
    for (std::size_t at = 0; !input.empty() && at <= input.size() && args.size() <= 32;) {
        const std::size_t end = std::min(input.find('\0', at), input.size());
        args.push_back(Harmless(std::string(input.substr(at, end - at))));
        at = end + 1;
    }

    LayInputs();
    // In the folder for the command only: the fuzzer's own paths may be relative.
    const fs::path fuzzerFolder = fs::current_path();
    fs::current_path(folder);
    const int status = gcode2xml::RunCommandLine(args);
    std::error_code error;
    if (fs::current_path(error) != folder) Fail("the working folder changed");
    fs::current_path(fuzzerFolder);
    if (status < 0 || status > 2) Fail("an exit status other than 0, 1 or 2");

    for (const fs::directory_entry& entry : fs::directory_iterator(home)) {
        const fs::path name = entry.path().filename();
        if (name != "work" && name != "stdin")
            Fail("a file written outside the folder", name.string());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (!IsInput(entry.path().filename())) fs::remove_all(entry.path());
    return 0;
}
