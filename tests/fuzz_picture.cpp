// libFuzzer entry over the picture library: every input is decoded whole
// and made ready for a wall, as the command does with a player's file.
// Built and run by scripts/fuzz (clang, with AddressSanitizer and UBSan).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tapizor::picture;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Image image;
    std::string reason;
    MemorySource whole(bytes);
    if (Decode(whole, image, reason)) {
        // What --fix writes must be what the game loads.
        if (!CheckTga(EncodeTga(image)).loads) __builtin_trap();
    }
    MemorySource wall(bytes);
    if (DecodeForWall(wall, 64, image, reason) &&
        image.rgb.size() != std::size_t(image.width) * image.height * 3)
        __builtin_trap();
    return 0;
}
