// What a file holds, told by reading it through the file layer: its CRC-32,
// and whether two files hold the same bytes.
#pragma once

#include <cstdint>
#include <optional>

#include "file_ops.h"

namespace tapizor {

// The CRC-32 of the whole of `file`, read a megabyte at a time; nothing if
// a read fails.
std::optional<std::uint32_t> Crc32Of(InputFile& file);
// The same of the file `path`; nothing if it cannot be opened or read.
std::optional<std::uint32_t> Crc32OfFile(const PathString& path);

// True if `a` and `b` can both be read whole and hold the same bytes.
bool SameBytes(const PathString& a, const PathString& b);

}  // namespace tapizor
