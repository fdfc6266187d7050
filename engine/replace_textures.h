// The program's one job: put a random picture in place of every texture.
#pragma once

#include <cstdint>
#include <optional>

#include "run_host.h"

namespace tapizor {

// Appended to a texture's path to name it while it is swapped.
inline constexpr const char* SwapSuffix = "r74gduetyt3gdte";

// Collects the pictures and the textures beside BaseFolder, deletes the
// textures marked "_s.tga" or "_local.tga", and copies a random picture over
// every other texture (check box ticked) or swaps the two files. Reports
// through `host` and asks it to terminate when done. The generator is seeded
// from the clock unless a test passes `seed`.
void ReplaceAllTextures(RunHost& host, std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace tapizor
