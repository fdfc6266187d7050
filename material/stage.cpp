// Follows renderer/Material.cpp: idMaterial::ParseStage,
// idMaterial::ParseMaterial, idMaterial::AddImplicitStages,
// idMaterial::SortInteractionStages; and renderer/Image_program.cpp:
// R_ParseImageProgram_r.
#include "stage.h"

#include <algorithm>
#include <optional>

#include "ascii.h"
#include "game.h"

namespace tapizor::material {
namespace {

// The functions an image program may call, with the number of arguments
// after the first (itself an image program) that each takes.
struct Function {
    std::string_view name;
    int images, numbers;
};
constexpr Function Functions[] = {
    {"heightmap", 1, 1},   {"addnormals", 2, 0},    {"smoothnormals", 1, 0},
    {"add", 2, 0},         {"scale", 1, 4},         {"invertAlpha", 1, 0},
    {"invertColor", 1, 0}, {"makeIntensity", 1, 0}, {"makeAlpha", 1, 0},
};

// The engine compares a token's text whatever its kind: a quoted "(" is a
// parenthesis to the image program's reader, a quoted "map" a keyword.
bool IsMark(const Token& t, char mark) {
    return (t.kind == Token::Punctuation || t.kind == Token::String) && t.text.size() == 1 &&
           t.text[0] == mark;
}

// Image programs nest no deeper than this in any game file; a deeper one
// (only a damaged or hostile file has one) is not followed down.
constexpr int MaxProgramDepth = 32;

// The tokens of one material file being read, and the covered folders.
struct MaterialReader {
    const std::vector<Token>& tokens;
    std::span<const std::string_view> folders;

    // One image program starting at `at`, as the engine reads it: the index
    // of its last token, with the image names it reads added to `leaves`;
    // nothing where the engine would stumble (a missing parenthesis or
    // comma).
    std::optional<std::size_t> Program(std::size_t at, std::size_t end,
                                       std::vector<std::string_view>& leaves, int depth = 0) const {
        if (at >= end || IsOpen(tokens[at]) || IsClose(tokens[at]) || depth > MaxProgramDepth)
            return std::nullopt;
        const Token& t = tokens[at];
        const Function* function = nullptr;
        if (t.kind == Token::Name || t.kind == Token::String)
            for (const Function& f : Functions)
                if (t.Is(f.name)) function = &f;
        if (!function) {
            if (t.kind == Token::Name || t.kind == Token::String) leaves.push_back(t.text);
            return at;
        }
        std::size_t i = at + 1;
        const auto expect = [&](char mark) {
            if (i >= end || !IsMark(tokens[i], mark)) return false;
            ++i;
            return true;
        };
        if (!expect('(')) return std::nullopt;
        for (int k = 0; k < function->images; ++k) {
            if (k > 0 && !expect(',')) return std::nullopt;
            const std::optional<std::size_t> last = Program(i, end, leaves, depth + 1);
            if (!last) return std::nullopt;
            i = *last + 1;
        }
        for (int k = 0; k < function->numbers; ++k) {
            if (!expect(',') || i >= end) return std::nullopt;
            ++i;  // the engine takes any token here
        }
        if (!expect(')')) return std::nullopt;
        return i - 1;
    }

    bool NamesCovered(const std::vector<std::string_view>& leaves) const {
        return std::any_of(leaves.begin(), leaves.end(),
                           [&](std::string_view leaf) { return IsCoveredImage(leaf, folders); });
    }
};

Lighting LightingOfWord(const Token& word) {
    if (word.Is("bumpmap")) return Lighting::Bump;
    if (word.Is("diffusemap")) return Lighting::Diffuse;
    if (word.Is("specularmap")) return Lighting::Specular;
    return Lighting::Ambient;
}

}  // namespace

bool IsCoveredImage(std::string_view image, std::span<const std::string_view> folders) {
    std::string name = LowerAsciiText(std::string(image));
    std::replace(name.begin(), name.end(), '\\', '/');
    constexpr std::string_view prefix = "textures/";
    if (!name.starts_with(prefix)) return false;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    return std::any_of(folders.begin(), folders.end(), [&](std::string_view folder) {
        return rest.size() > folder.size() + 1 && rest.starts_with(folder) &&
               rest[folder.size()] == '/';
    });
}

std::string WallPicture(std::string_view image, std::span<const std::string_view> folders) {
    if (!IsCoveredImage(image, folders)) return std::string();
    // As the engine finds the file: ".tga" taken out wherever it stands,
    // then added where the name has no extension, in lower case.
    std::string name = LowerAsciiText(std::string(image));
    std::replace(name.begin(), name.end(), '\\', '/');
    for (std::size_t at; (at = name.find(".tga")) != std::string::npos;) name.erase(at, 4);
    const std::size_t slash = name.rfind('/');
    if (name.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos)
        return std::string();  // another format: no texture the run replaces
    name += ".tga";
    return IsSpecialMap(name) ? std::string() : name;
}

bool ReadStages(const std::vector<Token>& tokens, std::span<const std::string_view> folders,
                std::size_t open, std::size_t close, std::vector<Stage>& stages,
                std::string& error) {
    const MaterialReader reader{tokens, folders};
    std::vector<std::string_view> leaves;  // of the loaded program
    const auto finish = [&](Stage& stage) {
        if (stage.image && stage.programFirst == stage.programLast) {
            // As ImageFromFile finds a built-in image: ".tga" taken out, any case.
            std::string name(tokens[stage.programFirst].text);
            for (std::size_t at; (at = name.find(".tga")) != std::string::npos;) name.erase(at, 4);
            stage.black = EqualNoCase(name, "_black");
        }
        if (stage.lighting == Lighting::Diffuse && stage.image)
            for (std::string_view leaf : leaves)
                if (std::string file = WallPicture(leaf, folders); !file.empty())
                    stage.pictures.push_back(std::move(file));
        stages.push_back(std::move(stage));
    };
    for (std::size_t i = open + 1; i < close; ++i) {
        const Token& t = tokens[i];
        leaves.clear();
        if (IsOpen(t)) {
            const std::size_t end = *Closing(tokens, i);
            Stage stage;
            stage.first = i;
            stage.last = end;
            for (std::size_t j = i + 1; j < end; ++j) {
                const Token& w = tokens[j];
                if (IsOpen(w)) {
                    error = "a brace inside a stage";
                    return false;
                }
                if (w.kind == Token::String && (w.text == "{" || w.text == "}")) {
                    error = "a quoted brace, which the game reads as a brace";
                    return false;
                }
                if (w.Is("blend") && j + 1 < end) {
                    // As the engine's blend: only these three set what the
                    // stage lights; any other blend leaves it as it was.
                    if (const Lighting lighting = LightingOfWord(tokens[j + 1]);
                        lighting != Lighting::Ambient)
                        stage.lighting = lighting;
                } else if (w.Is("texGen") && j + 1 < end) {
                    stage.reflection = tokens[j + 1].Is("reflect");
                } else if (w.Is("mirrorRenderMap") || w.Is("xrayRenderMap") || w.Is("screen") ||
                           w.Is("screen2") || w.Is("glassWarp")) {
                    stage.reflection = false;  // each sets a texgen of its own
                } else if (w.Is("map") || w.Is("cubeMap") || w.Is("cameraCubeMap")) {
                    std::vector<std::string_view> read;
                    const std::optional<std::size_t> last = reader.Program(j + 1, end, read);
                    if (!last) {
                        error = "an image program the game cannot read";
                        return false;
                    }
                    // The last of these is the image the stage loads.
                    stage.image = w.Is("map");
                    stage.programFirst = j + 1;
                    stage.programLast = *last;
                    stage.covered = stage.covered || reader.NamesCovered(read);
                    leaves = std::move(read);
                    j = *last;
                } else if (w.kind == Token::Name || w.kind == Token::String) {
                    stage.covered = stage.covered || IsCoveredImage(w.text, folders);
                }
            }
            finish(stage);
            i = end;
        } else if (t.kind == Token::String && (t.text == "{" || t.text == "}")) {
            error = "a quoted brace, which the game reads as a brace";
            return false;
        } else if (LightingOfWord(t) != Lighting::Ambient) {
            const std::optional<std::size_t> last = reader.Program(i + 1, close, leaves);
            if (!last) {
                error = "an image program the game cannot read";
                return false;
            }
            Stage shortForm;
            shortForm.lighting = LightingOfWord(t);
            shortForm.first = i;
            shortForm.last = *last;
            shortForm.shortForm = true;
            shortForm.covered = reader.NamesCovered(leaves);
            shortForm.image = true;
            shortForm.programFirst = i + 1;
            shortForm.programLast = *last;
            finish(shortForm);
            i = *last;
        }
    }
    return true;
}

Lighting LightingOf(std::span<const StageLighting> stages, int k) {
    if (k == ImplicitBump(stages.size())) return Lighting::Bump;
    if (k == ImplicitWhite(stages.size())) return Lighting::Diffuse;
    return stages[k].lighting;
}

std::vector<int> InteractionOrder(std::span<const StageLighting> stages) {
    const auto has = [&](Lighting lighting) {
        return std::any_of(stages.begin(), stages.end(),
                           [lighting](const StageLighting& s) { return s.lighting == lighting; });
    };
    const bool reflection = std::any_of(stages.begin(), stages.end(),
                                        [](const StageLighting& s) { return s.reflection; });
    std::vector<int> order(stages.size());
    for (std::size_t k = 0; k < stages.size(); ++k) order[k] = static_cast<int>(k);
    const bool bump = has(Lighting::Bump), diffuse = has(Lighting::Diffuse),
               specular = has(Lighting::Specular);
    if ((bump || diffuse || specular) && stages.size() < MaxStages) {
        if (!bump) order.push_back(ImplicitBump(stages.size()));
        if (!diffuse && !specular && !reflection) order.push_back(ImplicitWhite(stages.size()));
    }
    const auto lightingOf = [&](int k) { return LightingOf(stages, k); };
    for (std::size_t i = 0, j = 0; i < order.size(); i = j) {
        for (j = i + 1; j < order.size(); ++j)
            if (lightingOf(order[j]) == Lighting::Bump && lightingOf(order[i]) == Lighting::Bump)
                break;
        std::stable_sort(order.begin() + i, order.begin() + j,
                         [&](int a, int b) { return lightingOf(a) < lightingOf(b); });
    }
    return order;
}

}  // namespace tapizor::material
