// libFuzzer entry over the material library: every input is read as a
// material file from a pak and changed as --textures changes one, and the
// change judged by the library's check and by the engine's walk restated
// in the tests (material_oracle.h).
// Built and run by scripts/fuzz (clang, with AddressSanitizer and UBSan).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "material_oracle.h"
#include "rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tapizor::material;
    static constexpr std::string_view Seven[] = {"base_floor", "base_wall", "caves",  "enpro",
                                                 "hell",       "mcity",     "outside"};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Rewritten out = CoverMaterials(text, Seven);
    // Refused, or changed only where it says; never both. Pictures are asked
    // for only by materials changed.
    if (!out.error.empty() && (!out.text.empty() || !out.changed.empty() || !out.pictures.empty() ||
                               !out.leftAlone.empty()))
        __builtin_trap();
    if (out.error.empty() && out.changed.empty() && (out.text != text || !out.pictures.empty()))
        __builtin_trap();
    // The copy as the engine reads it is the one meant: a change that the
    // check had to refuse (a copy that would read otherwise, whole or for
    // one material) is a fault of the change, found here.
    if (out.error.starts_with("changing it would not keep")) __builtin_trap();
    for (const std::string& left : out.leftAlone)
        if (left.find("': the copy would") != std::string::npos) __builtin_trap();
    if (out.error.empty() && !CheckCopy(text, out, Seven).empty()) __builtin_trap();
    // And by the engine's walk restated on its own, not the library's
    // model: what is no wall draws as before, each wall once, flat.
    if (out.error.empty() && !tapizor::testing::WalkMismatch(text, out.text, Seven).empty())
        __builtin_trap();
    return 0;
}
