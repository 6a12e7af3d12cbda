// The floor under the command line's time: what a program costs that only reads the input file
// into memory and writes the output's number of bytes, ready made, into a new file with
// 1 MiB write() calls. gcode2xml does that much and makes its bytes besides. With --fdatasync
// the file is then flushed to the disk (fdatasync), as gcode2xml flushes a program before it
// takes the old one's place: the floor of a durable program.
// Usage: write_floor [--fdatasync] INPUT OUTPUT BYTES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int Fail(const char* what) {
    std::perror(what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool flush = argc > 1 && std::strcmp(argv[1], "--fdatasync") == 0;
    if (flush) {
        --argc;
        ++argv;
    }
    if (argc != 4) {
        std::fputs("Usage: write_floor [--fdatasync] INPUT OUTPUT BYTES\n", stderr);
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(argv[1]);
    struct stat st {};
    if (::fstat(in, &st) != 0) return Fail(argv[1]);
    const auto size = static_cast<std::size_t>(st.st_size);
    // Not zeroed first: the read is the first to touch the memory, as little as a reader can do.
    const std::unique_ptr<char[]> input(new char[size + 1]);
    std::size_t have = 0;
    for (;;) {
        const ssize_t got = ::read(in, input.get() + have, size + 1 - have);
        if (got < 0) return Fail("read");
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
        if (have == size + 1) return Fail("the input grew");
    }
    ::close(in);

    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return Fail(argv[2]);
    std::vector<char> chunk(std::size_t{1} << 20, 'x');
    unsigned long long left = std::strtoull(argv[3], nullptr, 10);
    while (left > 0) {
        const std::size_t piece =
            left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
        const ssize_t put = ::write(out, chunk.data(), piece);
        if (put <= 0) return Fail("write");
        left -= static_cast<unsigned long long>(put);
    }
    if (flush && ::fdatasync(out) != 0) return Fail("fdatasync");
    if (::close(out) != 0) return Fail("close");
    return 0;
}
