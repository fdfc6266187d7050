// What the wall plan (wall_plan.cpp) and the copy check (copy_check.cpp)
// share: one material's planned change, and how a changed material must
// read. Inside the material library only.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite.h"

namespace tapizor::material {

// The two lights the walk differs for.
inline constexpr std::array<Light, 2> Lights = {Light::Ordinary, Light::NoSpecular};

// One material's change, planned from the source.
struct Plan {
    enum State { Unchanged, Refused, Left, Changed } state = Unchanged;
    std::string why;  // Refused: why the file must be left; Left: why the material
    std::vector<Edit> edits;
    std::vector<Stage> stages;
    std::array<std::vector<Interaction>, Lights.size()> before;  // for each of Lights
    std::size_t walls = 0;  // its diffuse stages that draw a wall's picture
    bool moved = false;     // a wall moved to a group of its own at the end
};

// The first token at or after byte `at`.
std::size_t TokenAt(const std::vector<Token>& tokens, std::size_t at);

// The stages of the material in braces at `open` and `close`, a diffuse
// stage whose pictures are not all `placed` (null: all are) being no wall's.
bool ReadWallStages(const std::vector<Token>& tokens, std::span<const std::string_view> folders,
                    const std::set<std::string>* placed, std::size_t open, std::size_t close,
                    std::vector<Stage>& stages, std::string& error);

// What the walk needs of `stages`.
std::vector<StageLighting> LightingsOf(const std::vector<Stage>& stages);

// True if index `k` of a walk over `stages` is a diffuse stage that draws a
// wall's picture.
bool DrawsPicture(const std::vector<Stage>& stages, int k);

// `decl` of `source` (read as `tokens`), planned. `defined`: the engine
// keeps another definition of its name, so it stays as it is.
Plan PlanMaterial(std::string_view source, const std::vector<Token>& tokens, const Decl& decl,
                  std::span<const std::string_view> folders, const std::set<std::string>* placed,
                  bool defined);

// For each of `decls`, true where it is the definition the engine keeps of
// a material: no earlier file (`context.defined`) nor earlier declaration
// defines its name. The names kept go to `defines`, where given.
std::vector<bool> KeptDefinitions(const std::vector<Decl>& decls, const Context& context,
                                  std::vector<std::string>* defines);

// Why `text`, `decl` of the source (read as `sourceTokens`) changed by
// `plan`'s edits, would not read as meant, or empty.
std::string ReadsAsMeant(std::string_view text, const Plan& plan,
                         std::span<const std::string_view> folders,
                         const std::set<std::string>* placed, const Decl& decl,
                         const std::vector<Token>& sourceTokens);

}  // namespace tapizor::material
