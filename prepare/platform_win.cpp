// tapizor-prepare's part on Windows: its entry, with the console a player
// gets by dropping files on it or double-clicking it. The game is looked
// for only beside the program there (its installs lie anywhere).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "file_ops.h"
#include "platform.h"
#include "prepare.h"

namespace tapizor::prepare {

std::vector<PathString> InstalledGameFolders() { return {}; }

std::string WriteAccessAdvice() {
    return "run it as administrator, as a game under Program Files needs (open a Command "
           "Prompt with Run as administrator, then type the full path of tapizor-prepare.exe "
           "and --textures), or use --into FOLDER";
}

std::uint64_t PhysicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace tapizor::prepare

using tapizor::PathString;
using tapizor::prepare::Print;

// Started by dropping files on it, the program has a console of its own,
// which would close with the last line unread: wait for Enter then.
// Double-clicked, with nothing dropped, it says what it does and offers
// to check or fix the picture folder, or to undo the material files.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    DWORD processes[2];
    const bool ownConsole = GetConsoleProcessList(processes, 2) == 1;
    std::vector<PathString> args(argv + 1, argv + argc);
    if (args.empty() && ownConsole) {
        Print(
            "tapizor-prepare makes your photos into pictures for the walls of DOOM 3.\n\n"
            "Drop photos, or a folder of them, on tapizor-prepare.exe: they are converted into\n"
            "the tapizor folder beside it. Drop pak004.pk4 on it: the game's wall and floor\n"
            "textures come out into the textures folder beside it.\n\n"
            "Or type c and Enter to check the pictures in the tapizor folder, f and Enter to\n"
            "fix those the game cannot load or shows mirrored, u and Enter to remove the\n"
            "material files it wrote beside the textures. Enter alone closes this window.\n");
        char answer[16] = {};
        if (!std::fgets(answer, sizeof answer, stdin)) return 0;
        const wchar_t* mode = answer[0] == 'c'   ? L"--check"
                              : answer[0] == 'f' ? L"--fix"
                              : answer[0] == 'u' ? L"--undo"
                                                 : nullptr;
        if (!mode) return 0;
        args.push_back(mode);
    }
    const int status = tapizor::prepare::Run(args);
    if (ownConsole) {
        Print("\npress Enter to close this window\n");
        std::getchar();
    }
    return status;
}
