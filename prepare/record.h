// What every picture tapizor-prepare makes says of itself, in its TGA's
// image ID field (which the game's loader skips): that tapizor-prepare made
// it, and from which photo: the photo's CRC-32 and size, which tell the
// same photo wherever it lies, and its file name; and (pictures made by
// this version on) the --size it was made at and the CRC-32 of the picture itself (all of the
// file but its ID field and the field's length), which tell a picture as
// written from one changed since. The window's swap and copy move or copy
// whole files, so a picture keeps it wherever it ends up.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "file_content.h"

namespace tapizor::prepare {

inline constexpr std::string_view RecordMark = "tapizor-prepare photo ";

// The record of a photo named `name` (its file name, no folder) of `size`
// bytes and CRC-32 `crc`: "tapizor-prepare photo 1a2b3c4d 3145728 IMG_0001.JPG",
// cut to the 255 bytes the field holds. With `side` (the --size), the
// picture's own check follows the size as "/512/89abcdef" (no file name
// holds a '/'), its digits zero until PictureRecord fills them in.
inline std::string PhotoRecord(std::uint32_t crc, std::uint64_t size, std::string_view name,
                               int side = 0) {
    char numbers[64];
    if (side > 0)
        std::snprintf(numbers, sizeof numbers, "%08x %llu /%d/00000000 ",
                      static_cast<unsigned>(crc), static_cast<unsigned long long>(size), side);
    else
        std::snprintf(numbers, sizeof numbers, "%08x %llu ", static_cast<unsigned>(crc),
                      static_cast<unsigned long long>(size));
    std::string record = std::string(RecordMark) + numbers + std::string(name);
    if (record.size() > 255) record.resize(255);
    return record;
}

// What a record says.
struct Record {
    std::uint32_t crc = 0;  // the photo's
    std::uint64_t size = 0;
    int side = 0;             // 0: a record without the picture's check
    std::uint32_t check = 0;  // the picture's own CRC-32
    std::string_view name;    // the photo's file name, as written
};

// Reads the record `id` (the ID field of a TGA); nothing if it is none of
// tapizor-prepare's. The field is read from a file like any other.
inline std::optional<Record> ParseRecord(std::string_view id) {
    if (!id.starts_with(RecordMark)) return std::nullopt;
    std::string_view rest = id.substr(RecordMark.size());
    Record record;
    const auto number = [&rest](auto& out, int base, char end) {
        const auto [at, error] = std::from_chars(rest.data(), rest.data() + rest.size(), out, base);
        if (error != std::errc() || at == rest.data() + rest.size() || *at != end) return false;
        rest.remove_prefix(static_cast<std::size_t>(at - rest.data()) + 1);
        return true;
    };
    if (!number(record.crc, 16, ' ') || !number(record.size, 10, ' ')) return std::nullopt;
    if (rest.starts_with('/')) {
        rest.remove_prefix(1);
        if (!number(record.side, 10, '/') || !number(record.check, 16, ' ') || record.side <= 0)
            return std::nullopt;
    }
    record.name = rest;
    return record;
}

// Where the picture's own check starts: the CRC-32 of the TGA's header
// (its first 18 bytes) but the ID field's length; all after the ID field
// follows it.
inline std::uint32_t CheckOfHeader(std::string_view header) { return Crc32(header.substr(1, 17)); }

// Fills in the check of the record of `tga` (a TGA whose ID field holds a
// record made with a side): the picture's CRC-32 written into its place.
inline void PictureRecord(std::string& tga) {
    const std::size_t idSize = static_cast<unsigned char>(tga[0]);
    const std::string_view id(tga.data() + 18, idSize);
    const std::size_t slash = id.find('/', RecordMark.size());
    if (slash == std::string_view::npos) return;
    const std::size_t digits = id.find('/', slash + 1);
    if (digits == std::string_view::npos || digits + 9 > idSize) return;
    char hex[9];
    const std::string_view whole(tga);
    std::snprintf(hex, sizeof hex, "%08x",
                  static_cast<unsigned>(Crc32(whole.substr(18 + idSize), CheckOfHeader(whole))));
    tga.replace(18 + digits + 1, 8, hex, 8);
}

}  // namespace tapizor::prepare
