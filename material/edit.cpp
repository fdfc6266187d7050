/*
 * Describes changes to a text as byte ranges with their replacements, makes them, and traces bytes
 * of the result back. Offsets refer to the unchanged source, so edits can be gathered in any
 * order; Apply and SourceByte each sort their own copy. SourceByte repeats Apply's walk with
 * counts instead of text, so the two must change together.
 */
#include "edit.h"

#include <algorithm>

namespace tapizor::material {
namespace {

// Equal begins are ordered by end, which puts an insertion {5, 5} before a removal {5, 9}. Edits
// with the same range have no fixed order, as std::sort is not stable.
void Sort(std::vector<Edit>& edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
}

}  // namespace

Edit Removal(std::string_view text, std::size_t begin, std::size_t end) {
    std::size_t b = begin, e = end;
    while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    while (e < text.size() && (text[e] == ' ' || text[e] == '\t')) ++e;
    const bool lineStart = b == 0 || text[b - 1] == '\n';
    const bool lineEnd = e == text.size() || text[e] == '\n' || text[e] == '\r';
    if (lineStart && lineEnd) {
        if (e < text.size() && text[e] == '\r') ++e;
        if (e < text.size() && text[e] == '\n') ++e;
        return {b, e, ""};
    }
    // Part of a line: one run of white space stays where there was one, and
    // a space goes where two tokens would otherwise meet.
    if (lineEnd) return {b, e, ""};
    // The blanks before stay and those after go: removing [2, 3) from "a X b" gives {2, 4},
    // leaving "a b".
    if (b < begin) return {begin, e, ""};
    return {begin, end, e > end ? "" : " "};
}

std::string Apply(std::string_view source, std::size_t from, std::size_t to,
                  std::vector<Edit> edits) {
    Sort(edits);
    std::string out;
    std::size_t at = from;
    for (const Edit& edit : edits) {
        // Keeps begin - at from wrapping below zero where edits overlap: after {3, 6}, an edit {5,
        // 8} takes effect from 6.
        const std::size_t begin = std::max(edit.begin, at);
        out.append(source.substr(at, begin - at));
        out += edit.with;
        // An edit lying inside an earlier one must not move `at` back, or removed bytes would be
        // copied again.
        at = std::max(edit.end, begin);
    }
    out.append(source.substr(at, to - at));
    return out;
}

std::size_t SourceByte(std::vector<Edit> edits, std::size_t at) {
    Sort(edits);
    std::size_t source = 0, copy = 0;  // where the two stand, as Apply walks
    for (const Edit& edit : edits) {
        const std::size_t begin = std::max(edit.begin, source);
        if (at < copy + (begin - source)) break;
        copy += begin - source;
        if (at < copy + edit.with.size()) return begin;
        copy += edit.with.size();
        source = std::max(edit.end, begin);
    }
    // With one edit {2, 4, "xyz"}, byte 6 of the copy is one past the insertion's end at 5, so it
    // came from source byte 4 + 1 = 5.
    return source + (at - copy);
}

bool NameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '/' || c == '\\' || c == ':' || c == '.';
}

// Only the first newline counts; a text without one gets LF.
std::string_view LineEndOf(std::string_view text) {
    const std::size_t newline = text.find('\n');
    return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n"
                                                                                         : "\n";
}

}  // namespace tapizor::material
