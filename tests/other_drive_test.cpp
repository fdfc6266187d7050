// A move to another drive (Windows): whole under its new name or not there,
// whenever the program is killed. Run by tests/other_drive.sh under Wine,
// with a drive letter of its own on another file system:
//
//   other_drive_test DRIVE [--kills N]       e.g. other_drive_test T:\ --kills 40
//   other_drive_test --move FROM TO          the child that is killed
//
// The child says "ready" just before its move, then the time the move took.
// The parent first lets one move end to learn how long one takes, then kills
// children at random moments up to a little past that, and after each kill
// checks: the source whole or gone, the new name whole or not there, at
// least one of them whole, nothing else but a move temporary; and that the
// cleanup then removes every temporary.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "file_ops.h"
#include "win_program.h"

using namespace tapizor;
using tapizor::testing::ChildProcess;
using tapizor::testing::Content;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

tapizor::testing::Checks Check;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Names in `folder` other than the move temporaries, and the temporaries.
void Entries(const fs::path& folder, std::vector<std::string>& names,
             std::vector<fs::path>& temporaries) {
    names.clear();
    temporaries.clear();
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(MoveTemporaryPrefix))
            temporaries.push_back(entry.path());
        else
            names.push_back(name);
    }
}

// A child moving `from` to `to`.
ChildProcess MoveInChild(const fs::path& from, const fs::path& to) {
    return ChildProcess(L"--move \"" + from.native() + L"\" \"" + to.native() + L"\"");
}

int MoveChild(const char* from, const char* to) {
    std::printf("ready\n");
    std::fflush(stdout);
    const auto start = Clock::now();
    const Status moved = RenameFile(Path(from).native(), Path(to).native());
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    std::printf("%lld\n", static_cast<long long>(took.count()));
    if (!moved.ok()) std::printf("cannot move: %s\n", moved.message().c_str());
    return moved.ok() ? 0 : 1;
}

// What the move itself promises, without kills.
void Moves(const fs::path& here, const fs::path& there) {
    const std::string big = Content("big", 3 << 20);
    const fs::path from = here / "big.tga", to = there / "big.tga";
    Write(from, big);
    // A picture off a disc: read-only and hidden, written long ago.
    const FILETIME old{0x12345678, 0x01c00000};
    const HANDLE h =
        CreateFileW(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &old);
    CloseHandle(h);
    SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

    const DWORD before = GetFileAttributesW(from.c_str());  // hidden, where the system keeps it
    const Status moved = RenameFile(from.native(), to.native());
    Check(moved.ok(), "a read-only file moves to the other drive: " + moved.message());
    Check(!fs::exists(from), "the source is gone after the move");
    Check(Read(to) == big, "the moved file is whole");
    const DWORD a = GetFileAttributesW(to.c_str());
    Check((before & FILE_ATTRIBUTE_READONLY) && a == before,
          "the moved file keeps its attributes, as a rename does: " + std::to_string(a));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &data);
    Check(CompareFileTime(&data.ftLastWriteTime, &old) == 0, "the moved file keeps its time");

    // Refused, changing nothing: an existing name, a missing source, a folder.
    Write(from, "again");
    Check(RenameFile(from.native(), to.native()).Is(Status::Code::Exists),
          "a move onto an existing name on the other drive says it exists");
    Check(Read(from) == "again" && Read(to) == big, "a refused move changes nothing");
    Check(RenameFile((here / "none.tga").native(), (there / "none.tga").native())
              .Is(Status::Code::Missing),
          "a missing source says so");
    fs::create_directory(here / "folder.tga");
    Check(!RenameFile((here / "folder.tga").native(), (there / "folder.tga").native()).ok(),
          "a folder is not moved to another drive");
    Check(fs::is_directory(here / "folder.tga") && !fs::exists(there / "folder.tga"),
          "the refused folder stays");
    std::vector<std::string> names;
    std::vector<fs::path> temporaries;
    Entries(there, names, temporaries);
    Check(temporaries.empty() && names == std::vector<std::string>{"big.tga"},
          "nothing but the moved file on the other drive");
    for (const fs::path& file : {from, to}) SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove(to);
    fs::remove(from);
    fs::remove(here / "folder.tga");
}

// Kills children moving a file at random moments.
void Kills(const fs::path& here, const fs::path& there, int kills) {
    constexpr std::size_t Size = 24 << 20;
    const fs::path from = here / "w.tga", to = there / "w.tga";
    // One move to its end: how long one takes.
    Write(from, Content("first", Size));
    long long took = 0;
    {
        ChildProcess child = MoveInChild(from, to);
        child.Line();
        took = std::atoll(child.Line().c_str());
        Check(child.Wait() == 0 && Read(to) == Content("first", Size),
              "a move left alone ends whole");
        fs::remove(to);
    }
    std::printf("one move of %zu MiB to the other drive: %lld ms\n", Size >> 20, took / 1000);
    std::mt19937 random(12345);
    std::uniform_int_distribution<long long> delay(0, took * 6 / 5);
    int before = 0, both = 0, after = 0;
    for (int kill = 1; kill <= kills; ++kill) {
        const std::string content = Content(std::to_string(kill), Size);
        Write(from, content);
        ChildProcess child = MoveInChild(from, to);
        if (child.Line() != "ready") Check(false, "the child did not start");
        const auto until = Clock::now() + std::chrono::microseconds(delay(random));
        while (Clock::now() < until) {
        }
        child.Kill();
        child.Wait();
        const bool source = fs::exists(from), target = fs::exists(to);
        const std::string where = "kill " + std::to_string(kill) + ": ";
        Check(!source || Read(from) == content, where + "the source is whole or gone");
        Check(!target || Read(to) == content,
              where + "the new name holds the whole file or nothing");
        Check(source || target, where + "the file is under one name at least");
        std::vector<std::string> names;
        std::vector<fs::path> temporaries;
        Entries(there, names, temporaries);
        Check(names.size() == (target ? 1u : 0u), where + "nothing else under a real name");
        for (const fs::path& temporary : temporaries)
            Check(RemoveLeftover(temporary.native()).ok(),
                  where + "the cleanup removes the killed move's temporary");
        Entries(there, names, temporaries);
        Check(temporaries.empty(), where + "no temporary after the cleanup");
        (source && target ? both : target ? after : before) += 1;
        fs::remove(from);
        fs::remove(to);
    }
    std::printf("%d kills: %d before the new name, %d with both names, %d after the source went\n",
                kills, before, both, after);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--move") return MoveChild(argv[2], argv[3]);
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--kills")) {
        std::fprintf(stderr, "usage: other_drive_test DRIVE [--kills N]\n");
        return 2;
    }
    const int kills = argc == 4 ? std::atoi(argv[3]) : 40;
    const fs::path here = fs::current_path() / "here";
    const fs::path there = fs::path(argv[1]) / ("tapizor-" + std::to_string(GetCurrentProcessId()));
    // A filesystem call that throws (a file a killed child left in a state
    // the test did not foresee) says so, rather than ending the program
    // with its buffered output lost: once in a CI run it ended silently.
    try {
        fs::create_directories(here);
        fs::create_directories(there);
        Moves(here, there);
        Kills(here, there, kills);
        fs::remove_all(there);
        fs::remove_all(here);
    } catch (const std::exception& e) {
        Check(false, std::string("stopped by an exception: ") + e.what());
    }
    return Check.End();
}
