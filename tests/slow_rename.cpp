// Preloaded into the real program by the real-window test: the first rename
// of the run (renameat2 or rename) waits TAPIZOR_SLOW_MS before it is done,
// so that the test can act, as a user would, while a texture is in hand.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> slowed{false};

void WaitOnce() {
    if (slowed.exchange(true)) return;
    const char* ms = std::getenv("TAPIZOR_SLOW_MS");
    usleep(static_cast<useconds_t>(ms ? std::atoi(ms) : 2000) * 1000);
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    using F = int (*)(int, const char*, int, const char*, unsigned);
    static const F real = Real<F>("renameat2");
    WaitOnce();
    return real(fromDir, from, toDir, to, flags);
}

extern "C" int rename(const char* from, const char* to) {
    using F = int (*)(const char*, const char*);
    static const F real = Real<F>("rename");
    WaitOnce();
    return real(from, to);
}
