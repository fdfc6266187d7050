// tapizor-prepare: turns the player's pictures into TGA files the game
// loads, in the picture folder the window program uses; checks or fixes
// the TGA files already there; takes the game's textures out of its
// archive. This file reads the arguments and hands them to the mode they
// ask for:
//
//   tapizor-prepare [--size N] [--jobs N] [--into FOLDER] PICTURE_OR_FOLDER...   convert.cpp
//   tapizor-prepare --check [--into FOLDER]                           check.cpp
//   tapizor-prepare --fix [--into FOLDER]                             check.cpp
//   tapizor-prepare --textures [--into FOLDER] [PAK_FILE]             from_pak.cpp, materials_*.cpp
//   tapizor-prepare --undo [--into FOLDER]                            undo.cpp
//
// What the modes share is in common.cpp; the program's entry (on Windows
// with its console) and where the game is installed, in platform_posix.cpp
// and platform_win.cpp. The pictures are the picture library's work, the
// archive the archive library's.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common.h"
#include "file_ops.h"
#include "mask.h"
#include "picture.h"
#include "prepare.h"

namespace tapizor::prepare {
namespace {

constexpr const char* Usage =
    "usage: tapizor-prepare [--size N] [--jobs N] [--into FOLDER] PICTURE_OR_FOLDER...\n"
    "       tapizor-prepare --check [--into FOLDER]\n"
    "       tapizor-prepare --fix [--into FOLDER]\n"
    "       tapizor-prepare --textures [--into FOLDER] [PAK_FILE]\n"
    "       tapizor-prepare --undo [--into FOLDER]\n"
    "\n"
    "Converts pictures (JPEG, PNG, HEIC, WebP, AVIF, GIF, TIFF, BMP, TGA;\n"
    "folders are searched at any depth, and what is no picture there is\n"
    "skipped) into true-colour TGA files DOOM 3 loads, in the picture folder\n"
    "beside this program, or in FOLDER. Each is turned as the camera saw it,\n"
    "in the colours its colour profile gives, cropped to 1:1, 2:1 or 1:2 and\n"
    "scaled down to sides that are powers of two, the longer at most N\n"
    "(default 512). Your files are never changed. A photo whose picture is\n"
    "there already (in the picture folder, or on a wall where tapizor put it)\n"
    "is only read, and nothing is written; a picture changed since it was\n"
    "made is never replaced. --jobs N converts N at once (1 to 64; by\n"
    "default one a hardware thread), within a memory budget.\n"
    "\n"
    "  --check  lists the TGA files there that the game cannot load or shows\n"
    "           mirrored, and those it will resize (sides not powers of two)\n"
    "  --fix    rewrites those it cannot load or shows mirrored as true-colour\n"
    "           TGA files, the same pixels\n"
    "  --textures  takes the game's wall and floor textures (the pictures\n"
    "           the game's material files draw on the walls of the folders\n"
    "           base_floor, base_wall, caves, enpro, hell, mcity and outside\n"
    "           under textures/) out of pak004.pk4 into the textures folder\n"
    "           beside this program, or FOLDER; without PAK_FILE it looks for\n"
    "           pak004.pk4 beside this program and where the game is usually\n"
    "           installed. Existing files are left as they are. Then, in\n"
    "           materials/ beside that folder, copies of the game's material\n"
    "           files that draw those walls flat, from the textures, at full\n"
    "           quality at every preset (one you changed since stays). A\n"
    "           PAK_FILE ending in .pk4 alone does the same.\n"
    "  --undo   puts the game back as it was: puts back what tapizor's swaps\n"
    "           left, by its note (each of your pictures home under its own\n"
    "           name), removes the material files --textures wrote (one\n"
    "           changed since stays), the game's own files from the textures\n"
    "           and picture folders and the copies of your pictures, and\n"
    "           brings each picture of tapizor-prepare's back from the\n"
    "           textures folder into the picture folder under its photo's\n"
    "           name, once; what is neither stays, named\n"
    "\n"
    "Exit status: 0 all done (with --check: every TGA loads; with --textures:\n"
    "every texture and material file is there), 1 a file failed or cannot be\n"
    "loaded, or no archive was found, 2 wrong use.\n";

// False on wrong use; `error` then says what.
bool Parse(const std::vector<PathString>& args, Options& options, std::string& error) {
    const auto is = [](const PathString& arg, const char* word) { return PathBytes(arg) == word; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const PathString& arg = args[i];
        if (is(arg, "--check") || is(arg, "--fix")) {
            options.mode = is(arg, "--check") ? Options::Check : Options::Fix;
        } else if (is(arg, "--textures")) {
            options.mode = Options::Textures;
        } else if (is(arg, "--undo")) {
            options.mode = Options::Undo;
        } else if (is(arg, "--size") || is(arg, "--into") || is(arg, "--jobs")) {
            if (i + 1 == args.size()) {
                error = PathBytes(arg) + " needs a value";
                return false;
            }
            const PathString& value = args[++i];
            if (is(arg, "--into")) {
                options.into = value;
                continue;
            }
            const std::string text = PathBytes(value);
            const bool digits =
                !text.empty() && text.size() <= 5 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (is(arg, "--jobs")) {
                options.jobs = digits ? std::stoi(text) : 0;
                if (options.jobs < 1 || options.jobs > 64) {
                    error = "--jobs takes a number from 1 to 64";
                    return false;
                }
                continue;
            }
            options.size = digits ? std::stoi(text) : 0;
            options.sizeGiven = true;
            if (!picture::IsPowerOfTwo(options.size) || options.size > 4096) {
                error = "--size takes a power of two from 1 to 4096, such as 256, 512 or 1024";
                return false;
            }
        } else if (PathBytes(arg).starts_with("--")) {
            error = "unknown option " + PathBytes(arg);
            return false;
        } else {
            options.inputs.push_back(arg);
        }
    }
    // The game's archive given alone (dropped on the program): its textures.
    const auto isPak = [](const PathString& input) {
        return MatchesMask(std::string_view(PathBytes(input)), "?*.pk4");
    };
    if (options.mode == Options::Convert && options.inputs.size() == 1 && isPak(options.inputs[0]))
        options.mode = Options::Textures;
    if (options.mode != Options::Convert && (options.sizeGiven || options.jobs)) {
        error = std::string(options.sizeGiven ? "--size" : "--jobs") +
                " is for converting pictures: --check, --fix, --textures and --undo take none";
        return false;
    }
    if (options.mode == Options::Textures) {
        if (options.inputs.size() > 1) {
            error = "--textures takes one archive (pak004.pk4) at most";
            return false;
        }
        return true;
    }
    if (options.mode == Options::Convert && options.inputs.empty()) {
        error = "no pictures given";
        return false;
    }
    if (options.mode != Options::Convert && !options.inputs.empty()) {
        error = options.mode == Options::Undo
                    ? "--undo takes no files: it looks beside the textures folder"
                    : "--check and --fix take no pictures: they look in the picture folder";
        return false;
    }
    return true;
}

// Each mode and what does it.
constexpr std::pair<Options::Mode, int (*)(const Options&)> Modes[] = {
    {Options::Convert, Convert},          {Options::Check, CheckOrFix}, {Options::Fix, CheckOrFix},
    {Options::Textures, TexturesFromPak}, {Options::Undo, Undo},
};

}  // namespace

int Run(const std::vector<PathString>& args) {
    Options options;
    std::string error;
    for (const PathString& arg : args) {
        if (PathBytes(arg) == "--help" || PathBytes(arg) == "-h") {
            WriteStandardOutput(Usage);
            return 0;
        }
    }
    if (!Parse(args, options, error)) {
        // One line and a hint, as git says it: the usage would scroll the
        // error away.
        std::fprintf(stderr, "tapizor-prepare: %s\ntry: tapizor-prepare --help\n", error.c_str());
        return 2;
    }
    // Every place a line names is then a full path, whatever folder the
    // player typed it from.
    if (options.into) options.into = FullPath(*options.into);
    for (PathString& input : options.inputs) input = FullPath(input);
    for (const auto& [mode, run] : Modes)
        if (mode == options.mode) return run(options);
    return 2;
}

}  // namespace tapizor::prepare
