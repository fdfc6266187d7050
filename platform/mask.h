// File-name masks as the Windows search reads them: `*` any run, `?` one
// character, ASCII case ignored. Matched against the long name only (the
// Windows search would also match a short 8.3 alias, so that "*.tga" finds
// "x.tgar74gduetyt3gdte" through "X~1.TGA").
#pragma once

#include <cstddef>
#include <string_view>

#include "ascii.h"

namespace tapizor {

// One mask. Iterative with one backtrack point, so no blow-up on many stars.
template <typename Char>
bool MatchesOneMask(std::basic_string_view<Char> name, std::string_view mask) {
    size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() &&
                   (mask[m] == '?' || LowerAscii<Char>(mask[m]) == LowerAscii(name[n]))) {
            ++n;
            ++m;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// `mask` may list several masks separated by ';', as Windows' file filters
// do: the name matches if any of them does.
template <typename Char>
bool MatchesMask(std::basic_string_view<Char> name, std::string_view mask) {
    for (std::size_t start = 0;;) {
        const std::size_t end = mask.find(';', start);
        if (MatchesOneMask(name, mask.substr(start, end - start))) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace tapizor
