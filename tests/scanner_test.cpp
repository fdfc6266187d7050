// Whole runs beside a virus scanner's brief holds (Windows): Windows
// Defender and the like open each new or renamed file for a few
// milliseconds without delete sharing, and a rename or delete in that
// moment is refused. The run must show no box for it and lose nothing.
//
//   scanner_test [--textures N]    each method without, then with, the scanner
//   scanner_test --scan FOLDER     the scanner: holds every file that appears
//                                  or changes under FOLDER for 1 to 10 ms, one
//                                  at a time, until FOLDER\scanner.stop appears
//
// It prints each run's time without and with the scanner, and how many
// files the scanner held; those are figures, not checks.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "folders.h"
#include "replace_textures.h"
#include "test_support.h"
#include "win_program.h"

using namespace tapizor;
using tapizor::testing::ChildProcess;
using tapizor::testing::Content;
using tapizor::testing::FakeHost;
using tapizor::testing::Snapshot;
using tapizor::testing::WriteFile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

tapizor::testing::Checks Check;

int Scan(const fs::path& folder) {
    const HANDLE dir = CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return 2;
    OVERLAPPED waiting{};
    waiting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    alignas(DWORD) static char changes[64 << 10];
    constexpr DWORD watched =
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
    std::mt19937 random(GetCurrentProcessId());
    std::uniform_int_distribution<int> hold(1, 10);
    long held = 0;
    bool ready = false;
    while (!fs::exists(folder / "scanner.stop")) {
        if (!ReadDirectoryChangesW(dir, changes, sizeof changes, TRUE, watched, nullptr, &waiting,
                                   nullptr))
            return 2;
        if (!ready) {
            std::printf("ready\n");
            std::fflush(stdout);
            ready = true;
        }
        while (WaitForSingleObject(waiting.hEvent, 50) == WAIT_TIMEOUT)
            if (fs::exists(folder / "scanner.stop")) break;
        DWORD size = 0;
        if (!GetOverlappedResult(dir, &waiting, &size, FALSE)) break;
        ResetEvent(waiting.hEvent);
        for (DWORD at = 0; size > 0;) {
            const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(changes + at);
            if (change->Action != FILE_ACTION_REMOVED &&
                change->Action != FILE_ACTION_RENAMED_OLD_NAME) {
                const fs::path path =
                    folder / std::wstring(change->FileName, change->FileNameLength / 2);
                // Read, as a scanner does, and let others read and write;
                // never delete or rename.
                const HANDLE file =
                    CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file != INVALID_HANDLE_VALUE) {
                    Sleep(static_cast<DWORD>(hold(random)));
                    CloseHandle(file);
                    ++held;
                }
            }
            if (change->NextEntryOffset == 0) break;
            at += change->NextEntryOffset;
        }
    }
    CancelIo(dir);
    CloseHandle(dir);
    std::printf("%ld\n", held);
    return 0;
}

constexpr const char* Done = "all files processed, click OK to close tapizor";

// A game folder: 12 pictures, `textures` textures in four folders, and one
// special texture in ten.
// `prefix` and `n`, then `suffix` (built by appending: GCC 12 misreads the
// sum of a literal and a number's text as an overlapping copy).
std::string Named(const char* prefix, int n, const char* suffix = "") {
    std::string name(prefix);
    name.append(std::to_string(n)).append(suffix);
    return name;
}

void Lay(const fs::path& base, int textures) {
    fs::remove_all(base);
    for (int i = 0; i < 12; ++i)
        WriteFile(base / "tapizor" / Named("p", i, ".tga"), Content(Named("p", i), 96 << 10));
    for (int i = 0; i < textures; ++i)
        WriteFile(
            base / "textures" / Named("f", i % 4) / Named("w", i, i % 10 == 9 ? "_s.tga" : ".tga"),
            Content(Named("t", i), 24 << 10));
    PrepareFolders(base / "tapizor.exe");
}

// One run of `method` over a fresh game folder, beside the scanner when
// `scanner`; its time in milliseconds.
long long Run(const fs::path& base, int textures, bool copy, bool scanner, long& held) {
    Lay(base, textures);
    std::multiset<std::string> before;
    std::set<std::string> pictures;
    for (const auto& [name, content] : Snapshot(base)) {
        if (name.find("_s.tga") == std::string::npos) before.insert(content);
        if (name.starts_with("tapizor/")) pictures.insert(content);
    }
    std::unique_ptr<ChildProcess> scan;
    if (scanner) {
        scan = std::make_unique<ChildProcess>(L"--scan \"" + base.native() + L"\"");
        Check(scan->Line() == "ready", "the scanner started");
    }
    FakeHost host;
    host.checked = copy;
    const auto start = Clock::now();
    ReplaceAllTextures(host);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (scan) {
        WriteFile(base / "scanner.stop", "");
        held = std::atol(scan->Line().c_str());
        scan->Wait();
        fs::remove(base / "scanner.stop");
    }
    const std::string what =
        std::string(copy ? "copy" : "swap") + (scanner ? " beside the scanner" : " alone") + ": ";
    Check(host.messages == std::vector<std::string>{Done},
          what + "no box but the last one" +
              (host.messages.size() > 1 ? " (first: " + host.messages[0] + ")" : ""));
    std::multiset<std::string> after;
    for (const auto& [name, content] : Snapshot(base)) {
        Check(name.find(".tapizor-") == std::string::npos, what + "a temporary left: " + name);
        Check(name.find("_s.tga") == std::string::npos, what + "a special texture left: " + name);
        if (copy && name.starts_with("textures/"))
            Check(pictures.count(content) == 1, what + name + " holds a whole picture");
        if (!copy) after.insert(content);
    }
    if (!copy) Check(after == before, what + "every file there once, nothing lost");
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--scan") return Scan(argv[2]);
    const int textures =
        argc == 3 && std::string(argv[1]) == "--textures" ? std::atoi(argv[2]) : 400;
    const fs::path base = fs::current_path() / "game";
    for (const bool copy : {false, true}) {
        long held = 0;
        const long long alone = Run(base, textures, copy, false, held);
        const long long beside = Run(base, textures, copy, true, held);
        std::printf(
            "%s of %d textures: %lld ms alone, %lld ms beside the scanner (%.2fx); "
            "%ld files held\n",
            copy ? "copy" : "swap", textures, alone, beside,
            alone > 0 ? double(beside) / double(alone) : 0.0, held);
    }
    fs::remove_all(base);
    return Check.End();
}
