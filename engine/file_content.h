// What a file holds, told by reading it through the file layer: its CRC-32,
// and whether two files hold the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "file_ops.h"

namespace tapizor {

// The CRC-32 of `data`, or of what came before it (whose CRC-32 is `crc`)
// followed by it.
std::uint32_t Crc32(std::string_view data, std::uint32_t crc = 0);

// The CRC-32 of `file` from byte `from` on (continuing `crc`), read a
// megabyte at a time; nothing if a read fails.
std::optional<std::uint32_t> Crc32Of(InputFile& file, std::uint64_t from = 0,
                                     std::uint32_t crc = 0);
// The same of the file `path`; nothing if it cannot be opened or read.
std::optional<std::uint32_t> Crc32OfFile(const PathString& path);

// True if `a` and `b` can both be read whole and hold the same bytes.
bool SameBytes(const PathString& a, const PathString& b);

}  // namespace tapizor
