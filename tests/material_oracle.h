// The tests' own judgement of a changed material file, by the engine's walk
// restated (engine_walk.h) rather than the library's model: for each
// material the copy changes, under an ordinary light and a noSpecular one,
// the interactions that draw no wall's picture must be the source's, in
// their order, and each wall's diffuse stage drawn once, with the flat
// normal map and no shine. Used by material_test.cpp and the fuzz target.
#pragma once

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_walk.h"
#include "rewrite.h"

namespace tapizor::testing {

// One material of a file as the restatement takes it, and its walls'
// images (the diffuse stages that draw a picture of `folders`).
struct MaterialView {
    std::string name;
    std::string tokens;  // its tokens' texts, to tell a changed one
    std::vector<ShaderStage> stages;
    std::vector<std::string> walls;
    bool read = false;  // its stages could be read
};

inline std::vector<MaterialView> ViewMaterials(std::string_view text,
                                               std::span<const std::string_view> folders) {
    using namespace material;
    std::vector<Token> tokens;
    std::vector<Decl> decls;
    std::string why;
    std::vector<MaterialView> views;
    if (!Tokenise(text, tokens, why) || !ListDecls(text, tokens, decls, why)) return views;
    for (const Decl& decl : decls) {
        MaterialView view;
        view.name = decl.name;
        std::size_t open = 0;
        while (tokens[open].begin < decl.begin || !IsOpen(tokens[open])) ++open;
        const std::size_t close = *Closing(tokens, open);
        for (std::size_t i = open; i <= close; ++i)
            view.tokens += std::string(tokens[i].text) + " ";
        std::vector<Stage> stages;
        view.read =
            decl.type == "material" && ReadStages(tokens, folders, open, close, stages, why);
        for (const Stage& s : stages) {
            std::string image = s.image ? "" : "(default)";
            for (std::size_t i = s.programFirst; s.image && i <= s.programLast; ++i)
                image.append(image.empty() ? "" : " ").append(tokens[i].text);
            if (s.black) image = "_black";
            const StageLightingT lighting = s.lighting == Lighting::Bump       ? SL_BUMP
                                            : s.lighting == Lighting::Diffuse  ? SL_DIFFUSE
                                            : s.lighting == Lighting::Specular ? SL_SPECULAR
                                                                               : SL_AMBIENT;
            view.stages.push_back({lighting, image, s.reflection});
            if (s.lighting == Lighting::Diffuse && !s.pictures.empty()) view.walls.push_back(image);
        }
        views.push_back(std::move(view));
    }
    return views;
}

// Why `copy`, made of `source`, draws otherwise than meant; empty if not.
inline std::string WalkMismatch(std::string_view source, std::string_view copy,
                                std::span<const std::string_view> folders) {
    const std::vector<MaterialView> before = ViewMaterials(source, folders),
                                    after = ViewMaterials(copy, folders);
    if (before.size() != after.size()) return "the declarations differ";
    for (std::size_t d = 0; d < before.size(); ++d) {
        const MaterialView &a = before[d], &b = after[d];
        if (a.tokens == b.tokens || !a.read) continue;
        if (!b.read) return "'" + a.name + "': the copy's stages cannot be read";
        for (const bool noSpecular : {false, true}) {
            const auto others = [&](const MaterialView& view) {
                std::vector<DrawnInteraction> kept;
                for (const DrawnInteraction& in : EngineInteractions(view.stages, noSpecular))
                    if (std::find(view.walls.begin(), view.walls.end(), in.diffuseImage) ==
                        view.walls.end())
                        kept.push_back(in);
                return kept;
            };
            if (others(a) != others(b))
                return "'" + a.name + "': what is not a wall draws otherwise";
            std::map<std::string, int> walls, drawn;
            for (const std::string& wall : b.walls) ++walls[wall];
            for (const DrawnInteraction& in : EngineInteractions(b.stages, noSpecular)) {
                if (!walls.count(in.diffuseImage)) continue;
                if (in.bumpImage != "_flat" || in.specularImage != "_black")
                    return "'" + a.name + "': a wall drawn with relief or shine";
                ++drawn[in.diffuseImage];
            }
            if (drawn != walls) return "'" + a.name + "': a wall not drawn exactly once";
            if (a.walls.size() != b.walls.size()) return "'" + a.name + "': walls lost";
        }
    }
    return std::string();
}

}  // namespace tapizor::testing
