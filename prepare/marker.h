// The first line of every material file tapizor-prepare writes: a comment
// the game skips, which tells --textures and --undo a copy of theirs from
// anyone else's file, and --undo a copy changed since from one as written.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "file_content.h"

namespace tapizor::prepare {

inline constexpr std::string_view MarkerLine = "// tapizor-prepare wrote this file";
inline constexpr std::string_view CheckMark = " (CRC-32 ";

// The CRC-32 of `text`, as eight lower-case hex digits.
inline std::string Crc32Text(std::string_view text) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(Crc32(text)));
    return hex;
}

// That line, ending with `lineEnd`, for a copy whose text below it is
// `below`: what wrote it, from where (`from`: "materials/x.mtr in
// pak000.pk4"), how to undo it, and the CRC-32 of `below`.
inline std::string HeaderLine(std::string_view from, std::string_view lineEnd,
                              std::string_view below) {
    return std::string(MarkerLine) + " from " + std::string(from) +
           ", so that your pictures show on the walls; tapizor-prepare --undo removes it unless "
           "the text below was changed" +
           std::string(CheckMark) + Crc32Text(below) + ")." + std::string(lineEnd);
}

// True if `start` (the first bytes of a file) begins with that line: a copy
// tapizor-prepare wrote, which it may replace or remove.
inline bool WrittenByUs(std::string_view start) { return start.starts_with(MarkerLine); }

// What a whole file is to --undo.
enum class CopyState {
    NotOurs,    // no first line of tapizor-prepare's
    AsWritten,  // ours, the text below its first line as written
    Changed,    // ours, the text below changed since (an edit of the player's)
    Unchecked,  // ours, from a version whose first line carries no check
};
inline CopyState StateOf(std::string_view whole) {
    if (!WrittenByUs(whole)) return CopyState::NotOurs;
    const std::size_t end = whole.find('\n');
    const std::string_view line = whole.substr(0, end);
    const std::size_t mark = line.rfind(CheckMark);
    if (mark == std::string_view::npos) return CopyState::Unchecked;
    const std::string_view crc = line.substr(mark + CheckMark.size(), 8);
    const std::string_view below =
        end == std::string_view::npos ? std::string_view() : whole.substr(end + 1);
    return crc == Crc32Text(below) ? CopyState::AsWritten : CopyState::Changed;
}

// What --textures and --undo say of a copy of theirs changed since (the
// line's tail, after its path).
inline constexpr const char* ChangedCopyWords =
    "left as it is: changed since tapizor-prepare wrote it, so the change may be yours; the game "
    "reads it in place of the pak's file until you delete it";

}  // namespace tapizor::prepare
