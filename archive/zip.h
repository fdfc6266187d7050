// Reading a zip archive (the game's .pk4 files are plain zips): a small,
// strict reader of the central directory, and each entry streamed through
// zlib's inflate with its CRC-32 checked. Memory does not grow with an
// entry's or the archive's size. The file itself is read through the file
// layer; nothing here knows the platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "file_ops.h"

namespace tapizor::archive {

// One entry of the central directory, as stored.
struct Entry {
    std::string name;  // the bytes as stored, '/' between folders
    std::uint16_t flags = 0, method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0, size = 0, localHeader = 0;
};

// The central directory is refused above this (a real pak004.pk4 has about
// a megabyte of it), so a damaged or hostile header cannot claim gigabytes.
inline constexpr std::uint64_t MaxDirectory = 64u << 20;

class Zip {
public:
    // Reads the central directory of `file`. False, with a reason for the
    // player, when the file is no zip, is damaged or uses zip64.
    bool Open(InputFile& file, std::string& reason);
    const std::vector<Entry>& Entries() const { return entries_; }

    // Why an entry cannot be read, or empty: encryption, a method other
    // than stored or deflated.
    static std::string Unsupported(const Entry& entry);

    // Streams the content of `entry` to `sink` in pieces; stops when `sink`
    // returns false. True when the whole content came out and its length
    // and CRC-32 match the directory's; else false, with `reason` ("damaged:
    // ...", "CRC-32 mismatch") unless it was the sink that stopped.
    bool Extract(const Entry& entry, const std::function<bool(const char*, std::size_t)>& sink,
                 std::string& reason);

    // The whole content of `entry` into `out`. Refused before anything is
    // inflated when the directory gives it more than `limit` bytes (and
    // never more than that comes out whatever the data holds).
    bool ReadWhole(const Entry& entry, std::uint64_t limit, std::string& out, std::string& reason);

private:
    InputFile* file_ = nullptr;
    std::vector<Entry> entries_;
};

}  // namespace tapizor::archive
