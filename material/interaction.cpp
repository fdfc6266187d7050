// Follows renderer/tr_render.cpp: RB_CreateSingleDrawInteractions,
// RB_SubmittInteraction.
#include "interaction.h"

namespace tapizor::material {

std::vector<Interaction> Interactions(std::span<const StageLighting> stages, Light light) {
    std::vector<Interaction> drawn;
    Interaction in{None, None, None};
    const auto submit = [&] {
        // Returns before the slots are filled, so stages ahead of the first bump leave no Black
        // behind.
        if (in.bump == None) return;
        // The fill outlasts the submission. For bump 0, diffuse 1, diffuse 2, specular 3, none of
        // them black, this draws {0, 1, Black}, then {0, 2, Black} as the specular slot is taken,
        // then {0, 2, 3}.
        if (in.diffuse == None) in.diffuse = Black;
        if (in.specular == None) in.specular = Black;
        const auto draws = [&](int k) {
            return k != Black &&
                   !(k >= 0 && k < static_cast<int>(stages.size()) && stages[k].black);
        };
        if (draws(in.diffuse) || draws(in.specular)) drawn.push_back(in);
    };
    for (const int k : InteractionOrder(stages)) {
        switch (LightingOf(stages, k)) {
            case Lighting::Ambient:
                break;
            case Lighting::Bump:
                submit();
                in = {k, None, None};
                break;
            case Lighting::Diffuse:
                if (in.diffuse != None) submit();
                in.diffuse = k;
                break;
            case Lighting::Specular:
                if (in.specular != None) submit();
                // Without specular the submission above still happens; only the slot keeps its old
                // value.
                if (light == Light::Ordinary) in.specular = k;
                break;
        }
    }
    // No later stage would submit the last interaction.
    submit();
    return drawn;
}

}  // namespace tapizor::material
