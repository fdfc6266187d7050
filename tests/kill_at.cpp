// Preloaded into a program by the undo test: the program is killed
// (SIGKILL, as a power cut or a task manager would end it) just before
// its TAPIZOR_KILL_AT-th call that changes a name on the disk (a rename, a
// link, an unlink, a removed folder), so that a test can stop it between
// any two of its steps.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> calls{0};

void MaybeDie() {
    static const long at = [] {
        const char* n = std::getenv("TAPIZOR_KILL_AT");
        return n ? std::atol(n) : 0L;
    }();
    if (at > 0 && ++calls == at) raise(SIGKILL);
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

#define TAPIZOR_KILLED_CALL(ret, name, params, args) \
    extern "C" ret name params {                     \
        using F = ret(*) params;                     \
        static const F real = Real<F>(#name);        \
        MaybeDie();                                  \
        return real args;                            \
    }

TAPIZOR_KILLED_CALL(int, renameat2, (int a, const char* b, int c, const char* d, unsigned e),
                    (a, b, c, d, e))
TAPIZOR_KILLED_CALL(int, rename, (const char* a, const char* b), (a, b))
TAPIZOR_KILLED_CALL(int, renameat, (int a, const char* b, int c, const char* d), (a, b, c, d))
TAPIZOR_KILLED_CALL(int, link, (const char* a, const char* b), (a, b))
TAPIZOR_KILLED_CALL(int, linkat, (int a, const char* b, int c, const char* d, int e),
                    (a, b, c, d, e))
TAPIZOR_KILLED_CALL(int, unlink, (const char* a), (a))
TAPIZOR_KILLED_CALL(int, unlinkat, (int a, const char* b, int c), (a, b, c))
TAPIZOR_KILLED_CALL(int, rmdir, (const char* a), (a))
