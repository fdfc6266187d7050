// The renderer's interaction walk restated for the tests, line by line from
// the engine's own code and sharing none with the material library's model
// (material/interaction.cpp), so that each can be checked against the
// other: renderer/Material.cpp idMaterial::AddImplicitStages and
// idMaterial::SortInteractionStages, then renderer/tr_render.cpp
// RB_CreateSingleDrawInteractions and RB_SubmittInteraction, for one light
// stage whose condition holds, every surface stage's condition holding.
// Images are named; "_black" is the engine's black image, which a stage
// may also name itself.
#pragma once

#include <string>
#include <vector>

namespace tapizor::testing {

enum StageLightingT { SL_AMBIENT, SL_BUMP, SL_DIFFUSE, SL_SPECULAR };

struct ShaderStage {
    StageLightingT lighting = SL_AMBIENT;
    std::string image;         // the image the stage binds
    bool reflectCube = false;  // texgen == TG_REFLECT_CUBE
};

struct DrawnInteraction {
    std::string bumpImage, diffuseImage, specularImage;
    bool operator==(const DrawnInteraction&) const = default;
};

inline constexpr int MAX_SHADER_STAGES = 256;

// `stages` as parsed, in file order; `noSpecular`: a light whose
// parms.noSpecular r_supportNoSpecular honours.
inline std::vector<DrawnInteraction> EngineInteractions(std::vector<ShaderStage> parseStages,
                                                        bool noSpecular = false) {
    // idMaterial::AddImplicitStages
    bool hasDiffuse = false, hasSpecular = false, hasBump = false, hasReflection = false;
    for (const ShaderStage& stage : parseStages) {
        if (stage.lighting == SL_BUMP) hasBump = true;
        if (stage.lighting == SL_DIFFUSE) hasDiffuse = true;
        if (stage.lighting == SL_SPECULAR) hasSpecular = true;
        if (stage.reflectCube) hasReflection = true;
    }
    if ((hasBump || hasDiffuse || hasSpecular) &&
        static_cast<int>(parseStages.size()) != MAX_SHADER_STAGES) {
        if (!hasBump) parseStages.push_back({SL_BUMP, "_flat"});
        if (!hasDiffuse && !hasSpecular && !hasReflection)
            parseStages.push_back({SL_DIFFUSE, "_white"});
    }

    // idMaterial::SortInteractionStages
    const int numStages = static_cast<int>(parseStages.size());
    int j;
    for (int i = 0; i < numStages; i = j) {
        for (j = i + 1; j < numStages; j++) {
            if (parseStages[j].lighting == SL_BUMP) {
                if (parseStages[i].lighting != SL_BUMP) continue;
                break;
            }
        }
        for (int l = 1; l < j - i; l++)
            for (int k = i; k < j - l; k++)
                if (parseStages[k].lighting > parseStages[k + 1].lighting)
                    std::swap(parseStages[k], parseStages[k + 1]);
    }

    // RB_CreateSingleDrawInteractions, with RB_SubmittInteraction; NULL is
    // the empty string.
    std::vector<DrawnInteraction> drawn;
    DrawnInteraction inter;
    const std::string blackImage = "_black";
    const auto submit = [&] {
        if (inter.bumpImage.empty()) return;
        if (inter.diffuseImage.empty()) inter.diffuseImage = blackImage;
        if (inter.specularImage.empty()) inter.specularImage = blackImage;
        if (inter.diffuseImage != blackImage || inter.specularImage != blackImage)
            drawn.push_back(inter);
    };
    for (const ShaderStage& surfaceStage : parseStages) {
        switch (surfaceStage.lighting) {
            case SL_AMBIENT:
                break;
            case SL_BUMP:
                submit();
                inter.diffuseImage.clear();
                inter.specularImage.clear();
                inter.bumpImage = surfaceStage.image;
                break;
            case SL_DIFFUSE:
                if (!inter.diffuseImage.empty()) submit();
                inter.diffuseImage = surfaceStage.image;
                break;
            case SL_SPECULAR:
                if (!inter.specularImage.empty()) submit();
                if (!noSpecular) inter.specularImage = surfaceStage.image;
                break;
        }
    }
    submit();
    return drawn;
}

}  // namespace tapizor::testing
