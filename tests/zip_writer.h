// Writes small zip archives for the archive tests: stored or deflated
// entries, and entries damaged on purpose (a wrong CRC, an encryption flag,
// an unknown method).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tapizor::testing {

// Builds a whole archive in memory, in one pass over the entries. Each entry's local header, name
// and data go straight into the archive, while its central directory record gathers in a second
// string that is appended after the last entry, followed by the end record. The put helpers write
// every number low byte first, as zip requires.
struct ZipEntry {
    std::string name, content;
    int method = 8;           // 0 stored, 8 deflated, anything else as given
    std::uint16_t flags = 0;  // 1: encrypted
    bool wrongCrc = false;
};

// Negative window bits give a bare deflate stream, without the zlib header and checksum that a zip
// entry must not carry.
inline std::string RawDeflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the worst case, so the single Z_FINISH call below can end the stream.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
// Low half first: 0x04034b50 comes out as the bytes 50 4B 03 04.
inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The bytes of a zip archive holding `entries`, in order.
inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
    std::string zip, directory;
    for (const ZipEntry& e : entries) {
        // An unknown method still carries the plain content; only its number in the headers
        // differs.
        const std::string data = e.method == 8 ? RawDeflate(e.content) : e.content;
        std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(e.content.data()),
                                  static_cast<uInt>(e.content.size()));
        // XOR with a nonzero value always changes the CRC, and both headers get the same wrong
        // one.
        if (e.wrongCrc) crc ^= 0x5A5A5A5A;
        const auto header = [&](std::string& out, bool central, std::uint32_t offset) {
            Put32(out, central ? 0x02014b50 : 0x04034b50);
            if (central) Put16(out, 20);  // made by
            Put16(out, 20);               // needed
            // Only the flag is written; the data stays unencrypted.
            Put16(out, e.flags);
            Put16(out, static_cast<std::uint32_t>(e.method));
            Put16(out, 0);
            Put16(out, 0x21);  // time, date
            Put32(out, crc);
            Put32(out, static_cast<std::uint32_t>(data.size()));
            Put32(out, static_cast<std::uint32_t>(e.content.size()));
            Put16(out, static_cast<std::uint32_t>(e.name.size()));
            Put16(out, 0);  // extra
            if (central) {
                Put16(out, 0);  // comment
                Put16(out, 0);  // disk
                Put16(out, 0);  // internal attributes
                Put32(out, 0);  // external attributes
                Put32(out, offset);
            }
            out += e.name;
        };
        // Taken before the header is appended, so it points at the local header: after a first
        // stored entry "a" holding "hi", the next offset is 30 + 1 + 2 = 33.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        header(zip, false, 0);
        zip += data;
        header(directory, true, offset);
    }
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    // Entries on this disk, then in total: equal in a single-disk archive.
    Put16(zip, static_cast<std::uint32_t>(entries.size()));
    Put16(zip, static_cast<std::uint32_t>(entries.size()));
    Put32(zip, static_cast<std::uint32_t>(directory.size()));
    Put32(zip, directoryAt);
    Put16(zip, 0);
    return zip;
}

}  // namespace tapizor::testing
