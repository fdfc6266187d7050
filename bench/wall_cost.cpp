// The memory estimate tapizor-prepare's budget goes by (DecodeForWall's) against
// what each picture's decode for a wall takes: for each file, in a child of
// its own (one malloc arena, as the memory test has it), the growth of the
// process's peak (used or asked for, whichever grew more) while it is
// decoded. Prints one Markdown row a file: kind and size, the estimate,
// the growth, and the estimate's margin over it.
//
//   tapizor-wall-cost [--size N] FILE...
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "picture.h"

using namespace tapizor::picture;

namespace {

long PeakTaken() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmPeak:")) return std::stol(line.substr(7));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int size = 512, first = 1;
    if (argc > 2 && std::string(argv[1]) == "--size") {
        size = std::atoi(argv[2]);
        first = 3;
    }
    std::printf(
        "| picture | kind, size | estimate | taken | estimate / taken |\n|---|---|---|---|---|\n");
    for (int i = first; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        int fds[2];
        if (pipe(fds) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            mallopt(M_ARENA_MAX, 1);
            MemorySource source(bytes);
            Image out;
            std::string reason;
            std::uint64_t estimate = 0;
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            const long takenBefore = PeakTaken();
            const bool ok = DecodeForWall(source, size, out, reason,
                                          [&](std::uint64_t cost) { estimate = cost; });
            getrusage(RUSAGE_SELF, &after);
            const long used = (after.ru_maxrss - before.ru_maxrss) / 1024,
                       taken = (PeakTaken() - takenBefore) / 1024;
            const long result[3] = {static_cast<long>(estimate >> 20), std::max(used, taken), ok};
            (void)!write(fds[1], result, sizeof result);
            _exit(0);
        }
        long result[3] = {0, 0, 0};
        const bool read_ =
            read(fds[0], result, sizeof result) == static_cast<ssize_t>(sizeof result);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        close(fds[1]);
        MemorySource source(bytes);
        const char* kind = KindName(Identify(source));
        if (!read_ || !result[2]) {
            std::printf("| %s | %s | not decoded | | |\n", argv[i], kind);
            continue;
        }
        std::printf("| %s | %s | %ld MiB | %ld MiB | %.2fx |\n", argv[i], kind, result[0],
                    result[1], result[1] > 0 ? double(result[0]) / double(result[1]) : 0.0);
    }
    return 0;
}
