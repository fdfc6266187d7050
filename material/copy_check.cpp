// The copy check: a changed material file read again as the engine reads
// it (lexer.h, decl.h, stage.h, interaction.h) and compared with what each
// change means. It follows no engine function of its own; it is the proof
// that the engine's own reading of the copy is the one meant.
#include <algorithm>

#include "plan.h"

namespace tapizor::material {
namespace {

// A token as the copy should hold it: its kind and text.
using Expected = std::vector<std::pair<Token::Kind, std::string>>;

Expected Kinds(const std::vector<Token>& tokens, std::size_t first, std::size_t end) {
    Expected out;
    for (std::size_t i = first; i < end; ++i) out.emplace_back(tokens[i].kind, tokens[i].text);
    return out;
}

// The tokens bytes [from, to) of a source should read as once `edits` are
// made: the source's own, less those an edit covers, and the tokens of
// each edit's text read alone. Where the copy reads otherwise (a keyword
// fused with the wrap, a comment opened at a seam), it would not be what
// was meant. False where an edit's text does not read alone.
bool ExpectedTokens(const std::vector<Token>& tokens, std::size_t from, std::size_t to,
                    std::vector<Edit> edits, Expected& out) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::size_t i = TokenAt(tokens, from);
    const auto sourceUpTo = [&](std::size_t before) {
        for (; i < tokens.size() && tokens[i].begin < before && tokens[i].begin < to; ++i)
            out.emplace_back(tokens[i].kind, tokens[i].text);
    };
    for (const Edit& edit : edits) {
        sourceUpTo(edit.begin);
        while (i < tokens.size() && tokens[i].begin < edit.end) ++i;  // covered
        std::vector<Token> read;
        std::string why;
        if (!Tokenise(edit.with, read, why)) return false;
        const Expected added = Kinds(read, 0, read.size());
        out.insert(out.end(), added.begin(), added.end());
    }
    sourceUpTo(to);
    return true;
}

// The tokens of index `k` of a walk over `stages`, for comparing
// interactions before and after.
std::string StageText(const std::vector<Token>& tokens, const std::vector<Stage>& stages, int k) {
    if (k == None) return "-";
    if (k == Black) return "(black)";
    if (k == ImplicitBump(stages.size())) return "(implicit _flat)";
    if (k == ImplicitWhite(stages.size())) return "(implicit _white)";
    std::string text;
    for (std::size_t i = stages[k].first; i <= stages[k].last; ++i) {
        text += tokens[i].text;
        text += ' ';
    }
    return text;
}

// The longest image program the engine keeps (MAX_IMAGE_NAME, its end
// included); a longer one is cut short.
constexpr std::size_t MaxProgram = 255;

// `why`, an error of the lexer or the declaration list on a copy, at the
// source's line that byte `at` of the copy came from.
std::string AtSourceLine(std::string_view source, const std::vector<Edit>& edits, std::size_t at,
                         const std::string& why) {
    std::string reason = why;
    if (reason.starts_with("line "))
        if (const std::size_t colon = reason.find(": "); colon != std::string::npos)
            reason.erase(0, colon + 2);
    return "line " + std::to_string(LineOf(source, SourceByte(edits, at))) +
           ": the copy would not read: " + reason;
}

}  // namespace

// Why `text` would not read as meant, or empty:
//   - its tokens must be the source's, less those the edits cover, and the
//     edits' own;
//   - each wall's and each flat bump's image program must read back the
//     same from the text the engine keeps of it (its tokens' texts without
//     quotes, joined by spaces), and be no longer than the engine keeps;
//   - under each light, the interactions that draw no picture must be as
//     the source's, and each of the plan's walls drawn once, with a flat
//     bump and no shine.
std::string ReadsAsMeant(std::string_view text, const Plan& plan,
                         std::span<const std::string_view> folders,
                         const std::set<std::string>* placed, const Decl& decl,
                         const std::vector<Token>& sourceTokens) {
    std::vector<Token> tokens;
    std::string why;
    Expected expected;
    if (!Tokenise(text, tokens, why) ||
        !ExpectedTokens(sourceTokens, decl.begin, decl.end, plan.edits, expected))
        return "the copy would not read cleanly";
    const Expected read = Kinds(tokens, 0, tokens.size());
    if (read != expected) {
        const auto [r, e] =
            std::mismatch(read.begin(), read.end(), expected.begin(), expected.end());
        return "the copy would read \"" + (r == read.end() ? std::string("(its end)") : r->second) +
               "\" where \"" + (e == expected.end() ? std::string("(its end)") : e->second) +
               "\" is meant";
    }
    std::size_t open = 0;
    while (open < tokens.size() && !IsOpen(tokens[open])) ++open;
    const std::optional<std::size_t> close =
        open < tokens.size() ? Closing(tokens, open) : std::nullopt;
    std::vector<Stage> stages;
    if (!close || !ReadWallStages(tokens, folders, placed, open, *close, stages, why))
        return "the copy would not read cleanly";
    if (stages.size() > MaxStages) return "more stages than the game takes once changed";

    const auto flat = [&](int k) {
        return k == ImplicitBump(stages.size()) ||
               (k >= 0 && k < static_cast<int>(stages.size()) && stages[k].image &&
                stages[k].programFirst == stages[k].programLast &&
                tokens[stages[k].programFirst].Is("_flat"));
    };
    for (int k = 0; k < static_cast<int>(stages.size()); ++k) {
        const Stage& s = stages[k];
        if (!(DrawsPicture(stages, k) || (s.lighting == Lighting::Bump && flat(k)))) continue;
        std::string kept;
        for (std::size_t i = s.programFirst; i <= s.programLast; ++i)
            kept.append(kept.empty() ? "" : " ").append(tokens[i].text);
        if (kept.size() > MaxProgram) return "an image program longer than the game keeps";
        std::vector<Token> again;
        if (!Tokenise(kept, again, why) || again.size() != s.programLast - s.programFirst + 1 ||
            !std::equal(again.begin(), again.end(), tokens.begin() + s.programFirst,
                        [](const Token& a, const Token& b) { return a.text == b.text; }))
            return "the image program \"" + kept + "\" would read otherwise";
    }

    const auto others = [](const std::vector<Token>& t, const std::vector<Stage>& s,
                           const std::vector<Interaction>& drawn) {
        std::vector<std::string> texts;
        for (const Interaction& in : drawn)
            if (!DrawsPicture(s, in.diffuse))
                texts.push_back(StageText(t, s, in.bump) + "|" + StageText(t, s, in.diffuse) + "|" +
                                StageText(t, s, in.specular));
        return texts;
    };
    const std::string tied =
        "its walls' stages are tied to the rest of it in a way this "
        "cannot undo";
    const std::vector<StageLighting> lightings = LightingsOf(stages);
    for (std::size_t l = 0; l < Lights.size(); ++l) {
        const std::vector<Interaction> after = Interactions(lightings, Lights[l]);
        if (others(tokens, stages, after) != others(sourceTokens, plan.stages, plan.before[l]))
            return tied;
        std::vector<int> drawnWalls;
        for (const Interaction& in : after) {
            if (!DrawsPicture(stages, in.diffuse)) continue;
            if (!flat(in.bump) || in.specular != Black) return tied;
            drawnWalls.push_back(in.diffuse);
        }
        std::sort(drawnWalls.begin(), drawnWalls.end());
        if (std::adjacent_find(drawnWalls.begin(), drawnWalls.end()) != drawnWalls.end() ||
            drawnWalls.size() != plan.walls)
            return tied;
    }
    return std::string();
}

std::string CheckCopy(std::string_view source, const Rewritten& out,
                      std::span<const std::string_view> folders, const Context& context) {
    std::vector<Token> tokens, copied;
    std::vector<Decl> decls, declsCopied;
    std::string why;
    if (!Tokenise(source, tokens, why) || !ListDecls(source, tokens, decls, why))
        return "the source does not read: " + why;
    // Each declaration planned again (names may repeat: the plan, not the
    // name, tells which were changed).
    const std::vector<bool> kept = KeptDefinitions(decls, context, nullptr);
    std::vector<Plan> plans;
    std::vector<Edit> edits;
    plans.reserve(decls.size());
    for (std::size_t d = 0; d < decls.size(); ++d) {
        plans.push_back(PlanMaterial(source, tokens, decls[d], folders, context.placed, !kept[d]));
        if (plans.back().state == Plan::Changed)
            edits.insert(edits.end(), plans.back().edits.begin(), plans.back().edits.end());
    }
    std::size_t at = 0;
    if (!Tokenise(out.text, copied, why, &at) ||
        !ListDecls(out.text, copied, declsCopied, why, &at))
        return AtSourceLine(source, edits, at, why);
    if (declsCopied != decls) return "its declarations would change";
    std::size_t changed = 0;
    for (std::size_t d = 0; d < decls.size(); ++d) {
        const Decl& decl = decls[d];
        const Decl& copy = declsCopied[d];
        const std::string_view copyText =
            std::string_view(out.text).substr(copy.begin, copy.end - copy.begin);
        const Plan& plan = plans[d];
        if (plan.state == Plan::Changed) {
            if (changed >= out.changed.size() || out.changed[changed] != decl.name)
                return "'" + decl.name + "' is changed but not said to be";
            ++changed;
            // As the plan means it: the same check, now on the whole copy.
            if (const std::string wrong =
                    ReadsAsMeant(copyText, plan, folders, context.placed, decl, tokens);
                !wrong.empty())
                return "line " + std::to_string(LineOf(source, decl.begin)) + ": '" + decl.name +
                       "': " + wrong;
            continue;
        }
        // Every other declaration reads as the source's.
        std::vector<Token> read;
        if (!Tokenise(copyText, read, why)) return why;
        const Expected meant =
            Kinds(tokens, TokenAt(tokens, decl.begin), TokenAt(tokens, decl.end));
        if (Kinds(read, 0, read.size()) != meant)
            return "line " + std::to_string(LineOf(source, decl.begin)) + ": '" + decl.name +
                   "' would read otherwise";
    }
    if (changed != out.changed.size()) return "a material said changed is not in it";
    return std::string();
}

}  // namespace tapizor::material
