// A material's stages as the engine parses them, and the order it then
// gives them for lighting: renderer/Material.cpp, idMaterial::ParseStage
// (what a stage lights: `blend bumpmap`, `diffusemap`, `specularmap`;
// the image its last `map` loads; `texGen reflect`),
// idMaterial::ParseMaterial (the short forms `bumpmap X` ...),
// idMaterial::AddImplicitStages and idMaterial::SortInteractionStages; and
// renderer/Image_program.cpp, R_ParseImageProgram_r (an image program's
// functions and the image names it loads).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"

namespace tapizor::material {

// What a stage lights, in the engine's order (stageLighting_t): ambient
// stages (every one not of an interaction) first.
enum class Lighting { Ambient, Bump, Diffuse, Specular };

// One stage of a material: in braces, or a short form and its program.
struct Stage {
    Lighting lighting = Lighting::Ambient;
    bool reflection = false;          // texGen reflect (a bumpy reflection)
    bool black = false;               // its image is _black, the engine's own black image
    std::size_t first = 0, last = 0;  // its tokens
    bool shortForm = false;
    bool covered = false;  // names an image of the folders anywhere
    // The image program the engine loads for it (the last `map`), if any.
    bool image = false;
    std::size_t programFirst = 0, programLast = 0;
    std::vector<std::string> pictures;  // wall pictures among its leaves, for a diffuse stage
};

// A material holds at most this many stages (MAX_SHADER_STAGES): the engine
// makes one with more its default material, and adds no implicit stage to
// a full one.
inline constexpr std::size_t MaxStages = 256;

// True if `image` (an image name as a material writes it) lies under
// textures/FOLDER/ for one of `folders`: ASCII case ignored, '\' read as '/'.
bool IsCoveredImage(std::string_view image, std::span<const std::string_view> folders);

// The file a wall's picture is loaded from, when `image` names one: under
// one of `folders`, a TGA (the engine adds ".tga" to a name without an
// extension) and no specular or normal map. Lower case with '/', as the
// engine asks for it ("textures/base_wall/a.tga"); empty for any other.
std::string WallPicture(std::string_view image, std::span<const std::string_view> folders);

// The stages of the material whose body lies between the braces at `open`
// and `close` of `tokens`, with the wall pictures (WallPicture) of each
// diffuse stage's image. False, with `error`, where the engine would make
// it its default material (braces inside a stage, a program it cannot
// read).
bool ReadStages(const std::vector<Token>& tokens, std::span<const std::string_view> folders,
                std::size_t open, std::size_t close, std::vector<Stage>& stages,
                std::string& error);

// What the engine's interaction walk needs of a stage.
struct StageLighting {
    Lighting lighting;
    bool reflection = false;
    bool black = false;  // draws nothing: RB_SubmittInteraction takes it for an empty slot's fill
};

// The stages the engine walks for its interactions, in its order: indices
// of `stages`, with ImplicitBump(n) and ImplicitWhite(n) (n the number of
// stages) for the stages it adds: a `_flat` bump stage where there are
// diffuse or specular stages but no bump stage, a `_white` diffuse stage
// where there is a bump stage but no diffuse, specular or reflection stage
// (neither to a full material). Sorted then by lighting within each group
// from one bump stage to the next (a stable sort, as its bubble sort is);
// where the first stage is no bump stage, the whole material is one group.
inline int ImplicitBump(std::size_t n) { return static_cast<int>(n); }
inline int ImplicitWhite(std::size_t n) { return static_cast<int>(n) + 1; }
std::vector<int> InteractionOrder(std::span<const StageLighting> stages);
// The lighting of index `k` of an InteractionOrder of `stages`.
Lighting LightingOf(std::span<const StageLighting> stages, int k);

}  // namespace tapizor::material
