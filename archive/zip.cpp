/*
 * Reads a zip from its end: Open finds the end record, loads the central directory it points to
 * and turns it into the entry list. Extract then goes to one entry's local header, streams the
 * data to a sink, inflating it if needed, and compares length and CRC-32 with the directory.
 * ReadWhole is Extract with a string as the sink. Open must have succeeded before either is
 * called, and since only a pointer to the file is kept, that file must outlive the reads.
 */
#include "zip.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace tapizor::archive {
namespace {

constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t CentralSignature = 0x02014b50;
constexpr std::uint32_t LocalSignature = 0x04034b50;
// The fixed parts of the three records; names, extra fields and comments of variable length follow
// them.
constexpr std::size_t EndSize = 22, CentralSize = 46, LocalSize = 30;
constexpr std::size_t Chunk = 256u << 10;

// Built byte by byte, lowest first, so neither the machine's byte order nor the alignment of `p`
// matters. The bytes 50 4b 01 02 give 0x02014b50 in Get32.
std::uint32_t Get16(const unsigned char* p) { return p[0] | p[1] << 8; }
std::uint32_t Get32(const unsigned char* p) {
    return Get16(p) | static_cast<std::uint32_t>(Get16(p + 2)) << 16;
}

// Exactly `n` bytes at `offset`, or false.
bool ReadExactly(InputFile& file, std::uint64_t offset, void* buffer, std::size_t n) {
    // A short read counts as a failure just as an error does, so callers never work on a
    // half-filled buffer.
    return file.ReadAt(offset, buffer, n) == static_cast<std::int64_t>(n);
}

}  // namespace

bool Zip::Open(InputFile& file, std::string& reason) {
    file_ = &file;
    entries_.clear();
    const std::uint64_t size = file.Size();
    // Also keeps `tail` at 22 or more, without which the subtraction that sets `at` would wrap
    // around.
    if (size < EndSize) {
        reason = "not a zip archive: too short";
        return false;
    }
    // The end record is the last thing in the file, after a comment of at
    // most 64 KiB: the last signature whose comment ends the file exactly.
    const std::size_t tail =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, EndSize + 0xFFFF));
    std::vector<unsigned char> end(tail);
    if (!ReadExactly(file, size - tail, end.data(), tail)) {
        reason = "cannot be read";
        return false;
    }
    // Starts one past the last possible place because the loop test lowers it before use. With a
    // tail of exactly 22 bytes it starts at 1 and position 0 is tried once.
    std::size_t at = tail - EndSize + 1;
    bool found = false;
    while (at-- > 0) {
        // The comment length is at offset 20. With a 5-byte comment the record matches only if at
        // + 22 + 5 equals `tail`, so signature bytes that merely occur inside a comment are
        // normally passed over.
        if (Get32(&end[at]) == EndSignature && at + EndSize + Get16(&end[at + 20]) == tail) {
            found = true;
            break;
        }
    }
    if (!found) {
        reason = "not a zip archive, or cut short: no end record";
        return false;
    }
    const unsigned char* record = &end[at];
    const std::uint64_t recordAt = size - tail + at;
    const std::uint32_t count = Get16(record + 10), directorySize = Get32(record + 12),
                        directoryAt = Get32(record + 16);
    if (Get16(record + 4) != 0 || Get16(record + 6) != 0 || Get16(record + 8) != count) {
        reason = "split over several files, which is not supported";
        return false;
    }
    // Zip64 marks fields that moved to its own records with all one bits, and its 20-byte locator
    // stands right before the end record. This is tested before the bounds below, where such a
    // value would be reported as damage.
    const bool zip64 = count == 0xFFFF || directorySize == 0xFFFFFFFF ||
                       directoryAt == 0xFFFFFFFF ||
                       (at >= 20 && Get32(&end[at - 20]) == Zip64LocatorSignature);
    if (zip64) {
        reason = "a zip64 archive, which is not supported";
        return false;
    }
    // Summed in 64 bits, as two 32-bit values could wrap and seem to fit. It has to come before
    // the allocation, whose size is taken from the file.
    if (std::uint64_t(directoryAt) + directorySize > recordAt || directorySize > MaxDirectory) {
        reason = "damaged: its directory lies outside the file";
        return false;
    }
    std::vector<unsigned char> directory(directorySize);
    if (!ReadExactly(file, directoryAt, directory.data(), directory.size())) {
        reason = "cannot be read";
        return false;
    }
    entries_.reserve(count);
    std::size_t p = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The length is tested first so that the signature is not read beyond the buffer.
        if (p + CentralSize > directory.size() || Get32(&directory[p]) != CentralSignature) {
            reason = "damaged: its directory is cut short";
            entries_.clear();
            return false;
        }
        const unsigned char* h = &directory[p];
        const std::size_t nameLength = Get16(h + 28), extra = Get16(h + 30),
                          comment = Get16(h + 32);
        // The fixed part is known to fit; this covers the variable parts before the name is
        // copied. An entry with a 24-byte name and nothing else moves `p` on by 46 + 24 = 70.
        if (p + CentralSize + nameLength + extra + comment > directory.size()) {
            reason = "damaged: its directory is cut short";
            entries_.clear();
            return false;
        }
        Entry entry;
        entry.flags = static_cast<std::uint16_t>(Get16(h + 8));
        entry.method = static_cast<std::uint16_t>(Get16(h + 10));
        entry.crc = Get32(h + 16);
        entry.compressedSize = Get32(h + 20);
        entry.size = Get32(h + 24);
        entry.localHeader = Get32(h + 42);
        // Copied by length, so a zero byte inside a name is kept and does not cut it short.
        entry.name.assign(reinterpret_cast<const char*>(h + CentralSize), nameLength);
        if (entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF ||
            entry.localHeader == 0xFFFFFFFF) {
            reason = "a zip64 archive, which is not supported";
            entries_.clear();
            return false;
        }
        entries_.push_back(std::move(entry));
        p += CentralSize + nameLength + extra + comment;
    }
    return true;
}

std::string Zip::Unsupported(const Entry& entry) {
    // Bits 0 and 6 are the zip format's marks for encryption and strong encryption.
    if (entry.flags & 0x41) return "encrypted, which is not supported";
    if (entry.method != 0 && entry.method != 8)
        return "compressed with method " + std::to_string(entry.method) +
               ", which is not supported (only stored and deflated)";
    return std::string();
}

bool Zip::Extract(const Entry& entry, const std::function<bool(const char*, std::size_t)>& sink,
                  std::string& reason) {
    // Stays empty when the sink stops the reading, which is how a caller can tell that from
    // damage.
    reason.clear();
    if (std::string why = Unsupported(entry); !why.empty()) {
        reason = why;
        return false;
    }
    unsigned char local[LocalSize];
    if (!ReadExactly(*file_, entry.localHeader, local, LocalSize) ||
        Get32(local) != LocalSignature) {
        reason = "damaged: no entry where the directory says";
        return false;
    }
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so the data's start is worked out from these. Sizes and CRC come from the directory alone.
    std::uint64_t in = entry.localHeader + LocalSize + Get16(local + 26) + Get16(local + 28);
    if (in + entry.compressedSize > file_->Size() ||
        (entry.method == 0 && entry.compressedSize != entry.size)) {
        reason = "damaged: its data runs past the end of the archive";
        return false;
    }
    const std::uint64_t inEnd = in + entry.compressedSize;
    std::unique_ptr<unsigned char[]> input(new unsigned char[Chunk]);
    std::unique_ptr<unsigned char[]> output(entry.method == 8 ? new unsigned char[Chunk] : nullptr);
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t out = 0;
    // The one way out for content of both methods, so CRC and length cover exactly what the sink
    // was given.
    const auto give = [&](const unsigned char* data, std::size_t n) {
        crc = crc32(crc, data, static_cast<uInt>(n));
        out += n;
        return sink(reinterpret_cast<const char*>(data), n);
    };
    // The next piece of the entry's stored data into `input`: its size, or
    // 0 when it cannot be read.
    const auto take = [&]() -> std::size_t {
        // Both callers ask only while data is left, so `n` is at least 1 here and a result of 0
        // can only mean a failed read.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(inEnd - in, Chunk));
        if (!ReadExactly(*file_, in, input.get(), n)) {
            reason = "damaged: cannot read its data";
            return 0;
        }
        in += n;
        return n;
    };

    if (entry.method == 0) {
        while (in < inEnd) {
            const std::size_t n = take();
            if (n == 0 || !give(input.get(), n)) return false;
        }
    } else {
        z_stream z{};
        // Negative window bits select raw deflate, the form zip uses, without zlib's header and
        // checksum. The zeroed z_stream picks zlib's default allocators and starts with no input,
        // so the first round fetches some.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            reason = "not enough memory to inflate it";
            return false;
        }
        // Frees zlib's state on every return below. It is set up only after inflateInit2 has
        // succeeded.
        const std::unique_ptr<z_stream, int (*)(z_stream*)> done(&z, inflateEnd);
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (z.avail_in == 0) {
                if (in == inEnd) {
                    reason = "damaged: its compressed data ends too soon";
                    return false;
                }
                const std::size_t n = take();
                if (n == 0) return false;
                z.next_in = input.get();
                z.avail_in = static_cast<uInt>(n);
            }
            // The output buffer is handed over afresh each round, while input left from the last
            // round stays in place and is used up before more is read.
            z.next_out = output.get();
            z.avail_out = static_cast<uInt>(Chunk);
            status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) {
                reason =
                    std::string("damaged: ") + (z.msg ? z.msg : "its compressed data is invalid");
                return false;
            }
            // For a size of 300000, a first full round gives 262144 bytes and 37856 more may
            // follow; one byte beyond that is refused before the sink sees it.
            const std::size_t made = Chunk - z.avail_out;
            // Never more than the directory promised: a lying entry cannot
            // fill the disk.
            if (out + made > entry.size) {
                reason = "damaged: longer than its directory says";
                return false;
            }
            if (made > 0 && !give(output.get(), made)) return false;
        }
    }
    if (out != entry.size) {
        reason = "damaged: shorter than its directory says";
        return false;
    }
    // Known only once the sink has had everything, so a caller must discard what it received when
    // this returns false.
    if (crc != entry.crc) {
        reason = "damaged: its CRC-32 does not match";
        return false;
    }
    return true;
}

bool Zip::ReadWhole(const Entry& entry, std::uint64_t limit, std::string& out,
                    std::string& reason) {
    out.clear();
    // Decided on the directory's size, before memory is reserved. The message rounds down to whole
    // MiB: 16777216 >> 20 is 16.
    if (entry.size > limit) {
        reason = "larger than " + std::to_string(limit >> 20) + " MiB, more than such a file holds";
        return false;
    }
    out.reserve(static_cast<std::size_t>(entry.size));
    // Extract stops at the directory's size, so `out` stays within it.
    return Extract(
        entry,
        [&out](const char* data, std::size_t n) {
            out.append(data, n);
            return true;
        },
        reason);
}

}  // namespace tapizor::archive
