// The game's material files changed so that the walls whose pictures the
// run replaced show those pictures as they are: lit evenly, without the old
// wall's relief and shine, at full quality at every preset, and read from
// the loose TGA. Only the interactions whose diffuse image is such a wall's
// picture change; every other byte of the file stays.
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

// The file a wall's picture is loaded from, when `image` names one: under
// one of `folders`, a TGA (the engine adds ".tga" to a name without an
// extension) and no specular or normal map. Lower case with '/', as the
// engine asks for it ("textures/base_wall/a.tga"); empty for any other.
std::string WallPicture(std::string_view image, std::span<const std::string_view> folders);

struct Rewritten {
    std::string text;                  // the file as the game should read it
    std::vector<std::string> changed;  // the materials changed, in file order
    // The wall pictures the changed materials draw (WallPicture's names),
    // each once: the files the game then reads from the textures folder.
    std::vector<std::string> pictures;
    // Materials that draw a wall's picture but are left as the game has
    // them, each with why ("'name': why").
    std::vector<std::string> leftAlone;
    std::string error;  // why the whole file must be left as it is
};

// `source` with each material that draws a wall's picture (WallPicture) as
// a diffuse image changed so, interaction by interaction as the engine
// forms them:
//   - in an interaction whose diffuse stage draws such a picture, the bump
//     stage's image becomes _flat and the specular stage goes: the picture
//     is lit evenly, with no relief and no shine;
//   - that diffuse stage's image program P becomes `scale( P, 1, 1, 1, 1 )`
//     (the same pixels, under a name no precompressed copy has, so the
//     loose TGA is read), in the long form with forceHighQuality and
//     nopicmip (never compressed nor downsized, at any preset);
//   - every other stage of the material naming an image of `folders` that
//     is not an interaction's (glows, overlays) goes;
//   - every other interaction stays byte for byte. Where a wall shares its
//     bump or specular stage with one that does not draw a picture, it is
//     moved to the material's end behind a flat bump stage of its own.
// Each changed material is read again as the engine reads it and its
// interactions compared with the ones intended; a material where they
// differ is left as it is (`leftAlone`). Removed lines go whole (their line
// end too); nothing else changes. The result is checked to hold the same
// declarations in the same order and to tokenise; `error` is set (and
// `text` empty) where the source does not tokenise cleanly or a material to
// change has a stage the engine would refuse.
Rewritten CoverMaterials(std::string_view source, std::span<const std::string_view> folders);

// Why `out.text`, a copy CoverMaterials made of `source`, would not read as
// meant, or empty: it must hold the source's declarations in their order;
// each one not changed must read token for token as the source's; each
// changed one must read as its change means (the source's tokens, less the
// stages dropped, with the wrap, the quality keywords and the flat bump
// stages where they belong), its image programs reading back as they are
// when the engine reads them again, and draw its interactions as meant.
// CoverMaterials makes this check before it answers; it is the fuzz
// target's oracle too.
std::string CheckCopy(std::string_view source, const Rewritten& out,
                      std::span<const std::string_view> folders);

// The first line of a copy tapizor-prepare writes, ending with `lineEnd`:
// what wrote it, from which pak and entry, and how to undo it.
std::string HeaderLine(std::string_view pak, std::string_view entry, std::string_view lineEnd);

// True if `start` (the first bytes of a file) begins with that line: a copy
// tapizor-prepare wrote, which it may replace or remove.
bool WrittenByUs(std::string_view start);

// The line end `text` uses: CR LF where its first line ends so, else LF.
std::string_view LineEndOf(std::string_view text);

}  // namespace tapizor::material
