// tapizor-prepare's modes and the options one run is given: convert.cpp
// (with workers.h and budget.h), check.cpp, from_pak.cpp (with the
// material files' materials_read.cpp and materials_write.cpp; the game's
// files as the engine searches them are the filesystem library's),
// undo.cpp. What they share is in common.h, the
// platform's part in platform.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_ops.h"

namespace tapizor::prepare {

struct Options {
    enum Mode { Convert, Check, Fix, Textures, Undo } mode = Convert;
    int size = 512;
    bool sizeGiven = false;  // only converting takes it
    int jobs = 0;            // pictures converted at once; 0: one a hardware thread
    std::optional<PathString> into;
    std::vector<PathString> inputs;
};

// Parses the arguments and runs the mode they ask for: the exit status.
int Run(const std::vector<PathString>& args);

// The modes, each with the options parsed: the exit status.
int Convert(const Options& options);          // convert.cpp: pictures into TGA files
int CheckOrFix(const Options& options);       // check.cpp: --check and --fix
int TexturesFromPak(const Options& options);  // from_pak.cpp: --textures
int Undo(const Options& options);             // undo.cpp: --undo

}  // namespace tapizor::prepare
