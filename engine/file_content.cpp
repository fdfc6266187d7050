/*
 * Checksums and compares files in fixed-size chunks, so memory use does not grow with their
 * length. Crc32OfFile opens a file for Crc32Of, which carries the running value from chunk to
 * chunk through Crc32 and so through zlib. In both reading loops, a read that gives nothing before
 * the file's size is reached counts as failure.
 */
#include "file_content.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tapizor {

std::uint32_t Crc32(std::string_view data, std::uint32_t crc) {
    uLong value = crc;
    for (std::size_t at = 0; at < data.size();) {  // uInt holds less than a size_t
        // A view of 2.5 GiB goes to zlib as 1, 1 and 0.5 GiB; an empty one returns crc unchanged.
        const std::size_t n = std::min<std::size_t>(data.size() - at, 1u << 30);
        value =
            crc32(value, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
        at += n;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> Crc32Of(InputFile& file, std::uint64_t from, std::uint32_t crc) {
    std::string chunk(1u << 20, '\0');
    for (std::uint64_t at = from; at < file.Size();) {
        const std::int64_t n = file.ReadAt(at, chunk.data(), chunk.size());
        if (n <= 0) return std::nullopt;
        crc = Crc32(std::string_view(chunk.data(), static_cast<std::size_t>(n)), crc);
        at += static_cast<std::uint64_t>(n);
    }
    return crc;
}

std::optional<std::uint32_t> Crc32OfFile(const PathString& path) {
    std::unique_ptr<InputFile> file;
    if (!InputFile::Open(path, file).ok()) return std::nullopt;
    return Crc32Of(*file);
}

bool SameBytes(const PathString& a, const PathString& b) {
    std::unique_ptr<InputFile> x, y;
    if (!InputFile::Open(a, x).ok() || !InputFile::Open(b, y).ok() || x->Size() != y->Size())
        return false;
    std::string one(1u << 16, '\0'), two(1u << 16, '\0');
    for (std::uint64_t at = 0; at < x->Size();) {
        const std::int64_t n = x->ReadAt(at, one.data(), one.size());
        // The second file is asked for just the n bytes the first gave, so both stay at the same
        // offset; any other count means false.
        if (n <= 0 || y->ReadAt(at, two.data(), static_cast<std::size_t>(n)) != n ||
            one.compare(0, static_cast<std::size_t>(n), two, 0, static_cast<std::size_t>(n)) != 0)
            return false;
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace tapizor
