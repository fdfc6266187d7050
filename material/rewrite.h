// The game's material files changed so that the walls whose pictures the
// run replaced show those pictures as they are: lit evenly, without the old
// wall's relief and shine, and read from the loose TGA at every quality
// setting. A material is changed only where its diffuse stage names an image
// under one of the covered folders; every other byte of the file stays.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"

namespace tapizor::material {

// One declaration of a material file: its type (the engine's default,
// "material", where none is written) and name, and the bytes it spans.
struct Decl {
    std::string type, name;
    std::size_t begin = 0, end = 0;
    bool operator==(const Decl& other) const {
        return type == other.type && name == other.name;  // where it lies may move
    }
};

// The declarations of `tokens` (of `text`), in order: [type] name { ... }.
// False, with `error`, where the engine would warn and skip or lose some:
// a brace without a name, a name without a brace, braces that do not
// balance.
bool ListDecls(std::string_view text, const std::vector<Token>& tokens, std::vector<Decl>& decls,
               std::string& error);

// True if `image` (an image name as a material writes it) lies under
// textures/FOLDER/ for one of `folders`: ASCII case ignored, '\' read as '/'.
bool IsCoveredImage(std::string_view image, std::span<const std::string_view> folders);

struct Rewritten {
    std::string text;                  // the file as the game should read it
    std::vector<std::string> changed;  // the materials changed, in file order
    std::string error;                 // why the file must be left as it is
};

// `source` with each material whose diffuse stage (`blend diffusemap`, or
// the short `diffusemap X`) names a covered image changed so:
//   - its bump and specular stages (long or short form) are removed, so
//     the engine gives it a flat normal map and no shine;
//   - every other stage naming a covered image is removed (those images
//     are pictures now: a glow or overlay would lay another one on top);
//   - each diffuse image program P naming a covered image becomes
//     `scale( P, 1, 1, 1, 1 )`: the same pixels, under a name no
//     precompressed copy has, so the loose TGA is read at every setting.
// Removed lines go whole (their line end too); nothing else changes. The
// result is checked to hold the same declarations in the same order and to
// tokenise; `error` is set (and `text` empty) where the source does not
// tokenise cleanly or a material to change has a stage the engine would
// refuse.
Rewritten CoverMaterials(std::string_view source, std::span<const std::string_view> folders);

// The first line of a copy tapizor-prepare writes, ending with `lineEnd`:
// what wrote it, from which pak and entry, and how to undo it.
std::string HeaderLine(std::string_view pak, std::string_view entry, std::string_view lineEnd);

// True if `start` (the first bytes of a file) begins with that line: a copy
// tapizor-prepare wrote, which it may replace or remove.
bool WrittenByUs(std::string_view start);

// The line end `text` uses: CR LF where its first line ends so, else LF.
std::string_view LineEndOf(std::string_view text);

}  // namespace tapizor::material
