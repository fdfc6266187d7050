// What every picture tapizor-prepare makes says of itself, in its TGA's
// image ID field (which the game's loader skips): that tapizor-prepare made
// it, and from which photo: the photo's CRC-32 and size, which tell the
// same photo wherever it lies, and its file name. The window's swap and copy
// move or copy whole files, so a picture keeps it wherever it ends up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tapizor::prepare {

inline constexpr std::string_view RecordMark = "tapizor-prepare photo ";

// The record of a photo named `name` (its file name, no folder) of `size`
// bytes and CRC-32 `crc`: "tapizor-prepare photo 1a2b3c4d 3145728 IMG_0001.JPG",
// cut to the 255 bytes the field holds.
inline std::string PhotoRecord(std::uint32_t crc, std::uint64_t size, std::string_view name) {
    char numbers[40];
    std::snprintf(numbers, sizeof numbers, "%08x %llu ", static_cast<unsigned>(crc),
                  static_cast<unsigned long long>(size));
    std::string record = std::string(RecordMark) + numbers + std::string(name);
    if (record.size() > 255) record.resize(255);
    return record;
}

}  // namespace tapizor::prepare
