// The game's material files changed so that the walls whose pictures the
// run replaced show those pictures as they are: lit evenly, without the old
// wall's relief and shine, at full quality at every preset, and read from
// the loose TGA. Only the interactions whose diffuse image is such a wall's
// picture change; every other byte of the file stays.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decl.h"
#include "edit.h"
#include "interaction.h"
#include "lexer.h"
#include "stage.h"

namespace tapizor::material {

// What the game makes of the file besides its own text.
struct Context {
    // The materials earlier files define (CanonicalName): the engine keeps
    // those definitions and ignores this file's. Null: none.
    const std::set<std::string>* defined = nullptr;
    // The wall pictures (WallPicture's names) in place in the textures
    // folder; a diffuse stage with a picture not among them is no wall.
    // Null: every one.
    const std::set<std::string>* placed = nullptr;
};

struct Rewritten {
    std::string text;                  // the file as the game should read it
    std::vector<std::string> changed;  // the materials changed, in file order
    // The wall pictures the changed materials draw (WallPicture's names),
    // each once: the files the game then reads from the textures folder.
    std::vector<std::string> pictures;
    // Materials that draw a wall's picture but are left as the game has
    // them, each with why ("'name': why").
    std::vector<std::string> leftAlone;
    // The materials whose definition the engine keeps from this file
    // (CanonicalName), for the files after it; set whenever its
    // declarations can be told, `error` or not.
    std::vector<std::string> defines;
    // Every wall picture a diffuse stage of a kept definition draws,
    // changed or not (with `Context::placed` null; set, those in place):
    // with all of them in place, the file comes out as it does with every
    // picture in place. Set, as `defines` is, whenever the declarations can
    // be told.
    std::set<std::string> candidates;
    std::string error;  // why the whole file must be left as it is
    // A kept definition draws a wall's picture (one of Context::placed,
    // where set) as a diffuse image: changed, left alone, or refused
    // (`error` then says why).
    bool namesWalls = false;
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
// Only the definition the engine keeps of a name is changed: one that an
// earlier file (`context.defined`) or an earlier declaration of this file
// defines stays byte for byte, and its pictures are not asked for.
// Each changed material is read again as the engine reads it and its
// interactions compared with the ones intended, under an ordinary light
// and a noSpecular one; a material where they differ is left as it is
// (`leftAlone`). Removed lines go whole (their line end too); nothing else
// changes. The result is checked to hold the same declarations in the same
// order and to tokenise; `error` is set (and `text` empty) where the source
// does not tokenise cleanly or a material to change has a stage the engine
// would refuse.
Rewritten CoverMaterials(std::string_view source, std::span<const std::string_view> folders,
                         const Context& context = {});

// Why `out.text`, a copy CoverMaterials made of `source` in `context`,
// would not read as meant, or empty: it must hold the source's
// declarations in their order; each one not changed must read token for
// token as the source's; each changed one must read as its change means
// (the source's tokens, less the stages dropped, with the wrap, the quality
// keywords and the flat bump stages where they belong), its image programs
// reading back as they are when the engine reads them again, and draw its
// interactions as meant. A place named is a line of `source`.
// CoverMaterials makes this check before it answers; it is the fuzz
// target's oracle too.
std::string CheckCopy(std::string_view source, const Rewritten& out,
                      std::span<const std::string_view> folders, const Context& context = {});

}  // namespace tapizor::material
