// The interactions the renderer draws for a material under one light:
// renderer/tr_render.cpp, RB_CreateSingleDrawInteractions (the walk over
// the stages in their order, each bump stage starting a new interaction, a
// second diffuse or specular stage submitting the one in hand) and
// RB_SubmittInteraction (nothing without a bump image; an empty diffuse or
// specular slot filled with the black image, so that it counts as taken
// afterwards; drawn only where the diffuse or specular image is not black,
// a stage's own `_black` being that very image).
#pragma once

#include <span>
#include <vector>

#include "stage.h"

namespace tapizor::material {

// A slot of an interaction: an index of InteractionOrder (a stage, or an
// implicit one), or one of these.
inline constexpr int None = -1;   // empty (NULL)
inline constexpr int Black = -2;  // the black image RB_SubmittInteraction fills in

struct Interaction {
    int bump, diffuse, specular;
    bool operator==(const Interaction&) const = default;
};

// The light the walk is made for: an ordinary one, or one whose
// `noSpecular` dhewm3 honours (r_supportNoSpecular), for which a specular
// stage sets nothing.
enum class Light { Ordinary, NoSpecular };

// The interactions drawn for `stages` (in file order), in the order drawn.
// Every stage counts as drawn: a condition (`if`) is the level's to decide,
// and the same before and after a change.
std::vector<Interaction> Interactions(std::span<const StageLighting> stages,
                                      Light light = Light::Ordinary);

}  // namespace tapizor::material
