// Changes of a material file's bytes: a few places edited, every other
// byte left as it was, line ends included. No engine step: the engine only
// reads what these write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tapizor::material {

// A change of the source: bytes [begin, end) become `with`.
struct Edit {
    std::size_t begin, end;
    std::string with;
};

// Removes [begin, end) of `text`; where that leaves its line empty, the
// whole line goes, its line end too.
Edit Removal(std::string_view text, std::size_t begin, std::size_t end);

// Bytes [from, to) of `source` with `edits` (all within them) made: in the
// order they lie, an insertion before a removal that starts there; two
// removals may share the white space between them.
std::string Apply(std::string_view source, std::size_t from, std::size_t to,
                  std::vector<Edit> edits);

// The byte of `source` that byte `at` of Apply(source, 0, size, edits)
// came from (an inserted byte: where its edit begins), for messages.
std::size_t SourceByte(std::vector<Edit> edits, std::size_t at);

// A byte a name goes on through: where an inserted name would fuse with
// its neighbour ("map" and "scale" into "mapscale").
bool NameByte(char c);

// The line end `text` uses: CR LF where its first line ends so, else LF.
std::string_view LineEndOf(std::string_view text);

}  // namespace tapizor::material
