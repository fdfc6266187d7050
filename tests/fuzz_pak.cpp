// libFuzzer entry over the archive library's zip reader, as --textures and
// --undo use it on a mod's pak from the internet: every input opened as a
// pak, each entry read whole within the limit of a material file and
// streamed as a texture is, its names checked as a file's would be. Built
// and run by scripts/fuzz (clang, with AddressSanitizer and UBSan), where
// an allocation over 512 MB is a failure: memory stays bounded whatever
// the central directory claims.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "textures.h"
#include "zip.h"

namespace {

// The input as the file layer's file.
class MemoryInput : public tapizor::InputFile {
public:
    explicit MemoryInput(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset >= bytes_.size() || n == 0) return 0;  // (an empty read's buffer may be null)
        const std::size_t k = std::min<std::uint64_t>(n, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, k);
        return static_cast<std::int64_t>(k);
    }

private:
    std::string_view bytes_;
};

constexpr std::uint64_t Limit = 1u << 20;  // a material file's, scaled down

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tapizor::archive;
    MemoryInput pak(std::string_view(reinterpret_cast<const char*>(data), size));
    Zip zip;
    std::string why;
    if (!zip.Open(pak, why)) return 0;
    for (const Entry& entry : zip.Entries()) {
        (void)IsWanted(entry.name);
        (void)UnsafeName(entry.name);
        std::string whole;
        // Read whole: never more than the limit, and all of what it says.
        if (zip.ReadWhole(entry, Limit, whole, why) &&
            (whole.size() > Limit || whole.size() != entry.size))
            __builtin_trap();
        // Streamed: what comes out whole is as long as the directory says.
        std::uint64_t out = 0;
        const bool streamed = zip.Extract(
            entry,
            [&out](const char*, std::size_t n) {
                out += n;
                return out <= 4 * Limit;
            },
            why);
        if (streamed && out != entry.size) __builtin_trap();
    }
    return 0;
}
