// tapizor-prepare's part on Windows: its entry, with the console a player
// gets by dropping files on it or double-clicking it. The game is looked
// for only beside the program there (its installs lie anywhere).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "file_ops.h"
#include "menu.h"
#include "platform.h"
#include "prepare.h"

namespace tapizor::prepare {

std::vector<PathString> InstalledGameFolders() { return {}; }

std::string WriteAccessAdvice(const std::string& then) {
    return "start it as administrator, as a game under Program Files needs (right-click "
           "tapizor-prepare.exe, Run as administrator, then " +
           then + "), or use --into FOLDER";
}

std::string ProgramFiles() { return "tapizor-prepare.exe and tapizor.exe"; }

std::vector<std::string> OwnGameFolders() { return {}; }

std::uint64_t PhysicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace tapizor::prepare

using tapizor::PathString;
using tapizor::prepare::Print;

namespace {

// A line typed in the console window, as text in any script (a dropped
// file's path included); from a pipe, UTF-8. False at the end of input.
bool ReadLine(std::wstring& line) {
    line.clear();
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
        wchar_t buffer[1024];
        DWORD read = 0;
        while (line.find(L'\n') == std::wstring::npos) {
            if (!ReadConsoleW(in, buffer, 1024, &read, nullptr) || read == 0) return !line.empty();
            line.append(buffer, read);
        }
        return true;
    }
    std::string bytes;
    for (int c; (c = std::getchar()) != EOF && c != '\n';) bytes += static_cast<char>(c);
    if (bytes.empty() && std::feof(stdin)) return false;
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    line.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), line.data(), n);
    return true;
}

}  // namespace

// Started by dropping files on it, the program has a console of its own,
// which would close with the last line unread: wait for Enter then.
// Double-clicked, with nothing dropped, it says what it does and asks what
// to do, again until it is told something it understands.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    DWORD processes[2];
    const bool ownConsole = GetConsoleProcessList(processes, 2) == 1;
    std::vector<PathString> args(argv + 1, argv + argc);
    if (args.empty() && ownConsole) {
        Print("%s", tapizor::prepare::MenuText);
        for (;;) {
            std::wstring line;
            if (!ReadLine(line)) return 0;
            const tapizor::prepare::MenuAnswer answer = tapizor::prepare::ReadMenuAnswer(line);
            if (answer.close) return 0;
            if (!answer.args.empty()) {
                args = answer.args;
                break;
            }
            Print(
                "not understood: type t, c, f or u and Enter, or drop photos, a folder or "
                "pak004.pk4 on this window and press Enter; Enter alone closes it\n");
        }
    }
    const int status = tapizor::prepare::Run(args);
    if (ownConsole) {
        Print("\npress Enter to close this window\n");
        std::getchar();
    }
    return status;
}
