// The wall plan: which stages of a material change so that its walls draw
// their pictures flat, at full quality, from the loose TGA, and every other
// interaction stays as the engine drew it. It follows no engine function of
// its own: it plans over the engine's steps (decl.h, stage.h,
// interaction.h) and leaves the proof to the copy check (copy_check.cpp).
#include <algorithm>

#include "plan.h"

namespace tapizor::material {
namespace {

// What the copy asks of the engine for a wall's picture: its full quality,
// whatever the preset says of compression (forceHighQuality, which the Low
// preset's image_ignoreHighQuality cannot turn off) and of downsizing
// (nopicmip).
constexpr std::string_view Wrap = "scale( ";
constexpr std::string_view WrapEnd = ", 1, 1, 1, 1 )";
constexpr std::string_view Quality = " forceHighQuality nopicmip";
constexpr std::string_view FlatBump = "{ blend bumpmap map _flat }";
constexpr std::string_view BlackDiffuse = "{ blend diffusemap map _black }";

// True if `text` reads as one name token, as the engine re-reads an image
// program: a quoted name of that kind may be written unquoted.
bool OneName(std::string_view text) {
    std::vector<Token> read;
    std::string why;
    return Tokenise(text, read, why) && read.size() == 1 && read[0].kind == Token::Name &&
           read[0].text == text;
}

// One material of a file being changed.
struct MaterialEdit {
    std::string_view source;
    const std::vector<Token>& tokens;
    std::size_t close;                    // the material's closing brace
    std::string problem = std::string();  // why a wall's stage cannot be written, or empty

    std::size_t Begin(std::size_t token) const { return tokens[token].begin; }
    std::size_t End(std::size_t token) const { return tokens[token].end; }
    // A space where `with`, put at `at`, would fuse with the byte before.
    std::string Before(std::size_t at, std::string_view with) const {
        std::string out(at > 0 && NameByte(source[at - 1]) ? " " : "");
        return out.append(with);
    }
    std::string After(std::size_t at, std::string_view with) const {
        return std::string(with) + (at < source.size() && NameByte(source[at]) ? " " : "");
    }

    // The stage `s`, a wall's diffuse stage, in the long form with its
    // program wrapped and the quality keywords.
    std::string LongForm(const Stage& s) {
        if (s.shortForm)
            return "{ blend diffusemap map " +
                   Apply(source, Begin(s.programFirst), End(s.programLast), WrapEdits(s)) + " }";
        return Apply(source, Begin(s.first), End(s.last), WrapEdits(s));
    }

    // The program of `s` inside the wrap, the quality keywords after it.
    // The engine keeps a program as its tokens' texts without quotes and
    // reads that again when it loads the image: a quoted name goes into
    // the wrap unquoted where it is one name token; any other would read
    // otherwise (`problem`).
    std::vector<Edit> WrapEdits(const Stage& s) {
        std::vector<Edit> edits{
            {Begin(s.programFirst), Begin(s.programFirst), Before(Begin(s.programFirst), Wrap)}};
        for (std::size_t i = s.programFirst; i <= s.programLast; ++i) {
            if (tokens[i].kind != Token::String) continue;
            if (!OneName(tokens[i].text)) {
                problem = "the quoted image name \"" + std::string(tokens[i].text) +
                          "\" would read otherwise inside the wrap";
                continue;
            }
            std::string name(tokens[i].text);
            if (i > s.programFirst) name = Before(Begin(i), name);
            edits.push_back({Begin(i), End(i), After(End(i), name)});
        }
        edits.push_back({End(s.programLast), End(s.programLast),
                         After(End(s.programLast), std::string(WrapEnd) + std::string(Quality))});
        return edits;
    }

    // The bump stage `s`'s program made _flat.
    Edit Flat(const Stage& s) const {
        return {Begin(s.programFirst), End(s.programLast),
                After(End(s.programLast), Before(Begin(s.programFirst), "_flat"))};
    }

    // Stages added at the material's end: on a line of their own before
    // the closing brace where it has its own line, else just before it.
    Edit AtEnd(const std::string& stages) const {
        std::size_t b = Begin(close);
        while (b > 0 && (source[b - 1] == ' ' || source[b - 1] == '\t')) --b;
        if (b == 0 || source[b - 1] == '\n') {
            const std::string lineEnd(LineEndOf(source));
            return {b, b, "\t" + stages + lineEnd};
        }
        return {Begin(close), Begin(close), stages + " "};
    }
};

// The tokens at `open` and `close`: the braces of the declaration `decl`.
std::pair<std::size_t, std::size_t> Braces(const std::vector<Token>& tokens, const Decl& decl) {
    std::size_t open = TokenAt(tokens, decl.begin);
    while (!IsOpen(tokens[open])) ++open;
    return {open, *Closing(tokens, open)};
}

}  // namespace

std::size_t TokenAt(const std::vector<Token>& tokens, std::size_t at) {
    return static_cast<std::size_t>(
        std::lower_bound(tokens.begin(), tokens.end(), at,
                         [](const Token& t, std::size_t where) { return t.begin < where; }) -
        tokens.begin());
}

bool ReadWallStages(const std::vector<Token>& tokens, std::span<const std::string_view> folders,
                    const std::set<std::string>* placed, std::size_t open, std::size_t close,
                    std::vector<Stage>& stages, std::string& error) {
    if (!ReadStages(tokens, folders, open, close, stages, error)) return false;
    if (placed)
        for (Stage& stage : stages)
            if (std::any_of(stage.pictures.begin(), stage.pictures.end(),
                            [&](const std::string& p) { return !placed->count(p); }))
                stage.pictures.clear();  // the game's own texture stays on it
    return true;
}

std::vector<StageLighting> LightingsOf(const std::vector<Stage>& stages) {
    std::vector<StageLighting> out;
    out.reserve(stages.size());
    for (const Stage& s : stages) out.push_back({s.lighting, s.reflection, s.black});
    return out;
}

bool DrawsPicture(const std::vector<Stage>& stages, int k) {
    return k >= 0 && k < static_cast<int>(stages.size()) &&
           stages[k].lighting == Lighting::Diffuse && !stages[k].pictures.empty();
}

namespace {

// The plan of `decl`; a wall moved to a group of its own leaves in its
// place nothing, or with `placeholder` a diffuse stage of the engine's
// black image: that keeps the diffuse slot it filled taken, so that the
// stages after it are submitted as before (RB_SubmittInteraction fills an
// empty slot with that same image), and draws nothing.
Plan PlanWith(std::string_view source, const std::vector<Token>& tokens, const Decl& decl,
              std::span<const std::string_view> folders, const std::set<std::string>* placed,
              bool placeholder) {
    Plan plan;
    const auto [open, close] = Braces(tokens, decl);
    std::vector<Stage>& stages = plan.stages;
    if (!ReadWallStages(tokens, folders, placed, open, close, stages, plan.why)) {
        // Only a material this would change must read cleanly; the game
        // makes any other as it always has.
        const bool wanted =
            std::any_of(tokens.begin() + open, tokens.begin() + close, [&](const Token& w) {
                return w.kind != Token::Punctuation && IsCoveredImage(w.text, folders);
            });
        if (wanted) {
            plan.state = Plan::Refused;
            plan.why = "line " + std::to_string(LineOf(source, tokens[open].begin)) + ": '" +
                       decl.name + "' has " + plan.why;
        }
        return plan;
    }
    const int count = static_cast<int>(stages.size());
    for (int k = 0; k < count; ++k) plan.walls += DrawsPicture(stages, k);
    if (plan.walls == 0) return plan;
    plan.state = Plan::Left;
    if (stages.size() > MaxStages) {
        plan.why = "more than " + std::to_string(MaxStages) + " stages, which the game refuses";
        return plan;
    }

    // Which stages change: a bump or specular stage that only walls use, or
    // one that a wall shares with another interaction (the wall then moves
    // to a group of its own). Under either light.
    const std::vector<StageLighting> lightings = LightingsOf(stages);
    std::vector<bool> walled(stages.size()), other(stages.size()), move(stages.size());
    for (std::size_t l = 0; l < Lights.size(); ++l) {
        plan.before[l] = Interactions(lightings, Lights[l]);
        for (const Interaction& in : plan.before[l])
            for (const int k : {in.bump, in.specular})
                if (k >= 0 && k < count)
                    (DrawsPicture(stages, in.diffuse) ? walled : other)[k] = true;
    }
    for (const std::vector<Interaction>& drawn : plan.before)
        for (const Interaction& in : drawn)
            for (const int k : {in.bump, in.specular})
                if (k >= 0 && k < count && walled[k] && other[k] &&
                    DrawsPicture(stages, in.diffuse))
                    move[in.diffuse] = true;
    MaterialEdit material{source, tokens, close};
    std::vector<Edit>& mine = plan.edits;
    std::string moved;
    for (int k = 0; k < count; ++k) {
        const Stage& s = stages[k];
        const std::size_t begin = tokens[s.first].begin, end = tokens[s.last].end;
        const bool onlyWalls = walled[k] && !other[k];
        if (DrawsPicture(stages, k)) {
            if (move[k]) {
                mine.push_back(placeholder ? Edit{begin, end, std::string(BlackDiffuse)}
                                           : Removal(source, begin, end));
                plan.moved = true;
                if (!moved.empty()) moved += ' ';
                moved.append(FlatBump).append(" ").append(material.LongForm(s));
            } else if (s.shortForm) {
                mine.push_back({begin, end, material.LongForm(s)});
            } else {
                for (Edit& edit : material.WrapEdits(s)) mine.push_back(std::move(edit));
            }
        } else if (s.lighting == Lighting::Bump && onlyWalls) {
            if (!s.image) {
                plan.why = "a bump stage of its walls loads no image";
                return plan;
            }
            mine.push_back(material.Flat(s));
        } else if ((s.lighting == Lighting::Specular && onlyWalls) ||
                   (s.lighting == Lighting::Ambient && s.covered)) {
            mine.push_back(Removal(source, begin, end));
        }
    }
    if (!moved.empty()) mine.push_back(material.AtEnd(moved));

    // The engine's reading of the changed material must be the one meant.
    plan.why = material.problem;
    if (plan.why.empty())
        plan.why = ReadsAsMeant(Apply(source, decl.begin, decl.end, mine), plan, folders, placed,
                                decl, tokens);
    if (plan.why.empty()) plan.state = Plan::Changed;
    return plan;
}

}  // namespace

Plan PlanMaterial(std::string_view source, const std::vector<Token>& tokens, const Decl& decl,
                  std::span<const std::string_view> folders, const std::set<std::string>* placed,
                  bool defined) {
    if (decl.type != "material" || defined) return Plan();
    Plan plan = PlanWith(source, tokens, decl, folders, placed, false);
    if (plan.state == Plan::Left && plan.moved) {
        Plan kept = PlanWith(source, tokens, decl, folders, placed, true);
        if (kept.state == Plan::Changed) return kept;
    }
    return plan;
}

std::vector<bool> KeptDefinitions(const std::vector<Decl>& decls, const Context& context,
                                  std::vector<std::string>* defines) {
    std::vector<bool> kept(decls.size());
    std::set<std::string> here;
    for (std::size_t d = 0; d < decls.size(); ++d) {
        if (decls[d].type != "material") continue;
        const std::string name = CanonicalName(decls[d].name);
        kept[d] = !(context.defined && context.defined->count(name)) && here.insert(name).second;
        if (kept[d] && defines) defines->push_back(name);
    }
    return kept;
}

Rewritten CoverMaterials(std::string_view source, std::span<const std::string_view> folders,
                         const Context& context) {
    Rewritten out;
    std::vector<Token> tokens;
    std::vector<Decl> decls;
    if (!Tokenise(source, tokens, out.error) || !ListDecls(source, tokens, decls, out.error))
        return out;
    const std::vector<bool> kept = KeptDefinitions(decls, context, &out.defines);
    std::vector<Edit> edits;
    std::set<std::string> pictures;  // in out.pictures
    for (std::size_t d = 0; d < decls.size(); ++d) {
        const Decl& decl = decls[d];
        Plan plan = PlanMaterial(source, tokens, decl, folders, context.placed, !kept[d]);
        for (const Stage& stage : plan.stages)
            if (stage.lighting == Lighting::Diffuse)
                out.candidates.insert(stage.pictures.begin(), stage.pictures.end());
        if (plan.state != Plan::Unchanged) out.namesWalls = true;
        if (plan.state == Plan::Refused) {
            Rewritten left;  // the file is left whole, with nothing changed
            left.error = plan.why;
            left.namesWalls = true;
            left.defines = std::move(out.defines);
            left.candidates = std::move(out.candidates);
            return left;
        }
        if (plan.state == Plan::Left) out.leftAlone.push_back("'" + decl.name + "': " + plan.why);
        if (plan.state != Plan::Changed) continue;
        for (Edit& edit : plan.edits) edits.push_back(std::move(edit));
        for (std::size_t k = 0; k < plan.stages.size(); ++k)
            for (const std::string& picture : plan.stages[k].pictures)
                if (DrawsPicture(plan.stages, static_cast<int>(k)) &&
                    pictures.insert(picture).second)
                    out.pictures.push_back(picture);
        out.changed.push_back(decl.name);
    }
    out.text = Apply(source, 0, source.size(), std::move(edits));
    if (const std::string why = CheckCopy(source, out, folders, context); !why.empty()) {
        Rewritten left;
        left.error = "changing it would not keep its materials as they are (" + why + ")";
        left.namesWalls = out.namesWalls;
        left.defines = std::move(out.defines);
        left.candidates = std::move(out.candidates);
        return left;
    }
    return out;
}

}  // namespace tapizor::material
