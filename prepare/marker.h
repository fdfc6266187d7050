// The first line of every material file tapizor-prepare writes: a comment
// the game skips, which tells --textures and --undo a copy of theirs from
// anyone else's file.
#pragma once

#include <string>
#include <string_view>

namespace tapizor::prepare {

inline constexpr std::string_view MarkerLine = "// tapizor-prepare wrote this file";

// That line, ending with `lineEnd`: what wrote it, from where (`from`:
// "materials/x.mtr in pak000.pk4"), and how to undo it.
inline std::string HeaderLine(std::string_view from, std::string_view lineEnd) {
    return std::string(MarkerLine) + " from " + std::string(from) +
           ", so that your pictures show on the walls; tapizor-prepare --undo removes it." +
           std::string(lineEnd);
}

// True if `start` (the first bytes of a file) begins with that line: a copy
// tapizor-prepare wrote, which it may replace or remove.
inline bool WrittenByUs(std::string_view start) { return start.starts_with(MarkerLine); }

}  // namespace tapizor::prepare
