#include "rewrite.h"

#include <algorithm>
#include <optional>
#include <set>

#include "ascii.h"
#include "game.h"

namespace tapizor::material {
namespace {

// The declaration types the game registers: a file's top-level word that is
// one of these names the type of what follows; any other word is a
// material's name.
constexpr std::string_view DeclTypes[] = {
    "table",    "material",          "skin", "sound", "entityDef", "mapDef", "fx",
    "particle", "articulatedFigure", "pda",  "email", "video",     "audio",  "model",
    "export"};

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

const std::string_view MarkerLine = "// tapizor-prepare wrote this file";

bool IsOpen(const Token& t) { return t.kind == Token::Punctuation && t.text == "{"; }
bool IsClose(const Token& t) { return t.kind == Token::Punctuation && t.text == "}"; }
// The engine compares a token's text whatever its kind: a quoted "(" is a
// parenthesis to the image program's reader, a quoted "map" a keyword.
bool IsMark(const Token& t, char mark) {
    return (t.kind == Token::Punctuation || t.kind == Token::String) && t.text.size() == 1 &&
           t.text[0] == mark;
}

// The index of the brace closing the one at `open`, or nothing.
std::optional<std::size_t> Closing(const std::vector<Token>& tokens, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (IsOpen(tokens[i])) ++depth;
        if (IsClose(tokens[i]) && --depth == 0) return i;
    }
    return std::nullopt;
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

// What a stage is to the engine's interactions, in the order it sorts them
// (ambient stages first).
enum class Slot { Other, Bump, Diffuse, Specular };

Slot SlotOf(const Token& word) {
    if (word.Is("bumpmap")) return Slot::Bump;
    if (word.Is("diffusemap")) return Slot::Diffuse;
    if (word.Is("specularmap")) return Slot::Specular;
    return Slot::Other;
}

// One stage of a material: in braces, or a short form and its program.
struct Part {
    Slot slot = Slot::Other;
    std::size_t first = 0, last = 0;  // its tokens
    bool shortForm = false;
    bool covered = false;  // names an image of the folders anywhere
    // The image program the engine loads for it (the last `map`), if any.
    bool image = false;
    std::size_t programFirst = 0, programLast = 0;
    std::vector<std::string> pictures;  // wall pictures among its leaves, for a diffuse stage
};

// The stages of the material whose body lies between the braces at `open`
// and `close`. False, with `error`, where the engine would make it its
// default material (braces inside a stage, a program it cannot read).
bool ReadParts(const MaterialReader& reader, std::size_t open, std::size_t close,
               std::vector<Part>& parts, std::string& error) {
    const std::vector<Token>& tokens = reader.tokens;
    std::vector<std::string_view> leaves;  // of the loaded program
    const auto finish = [&](Part& part) {
        if (part.slot == Slot::Diffuse && part.image)
            for (std::string_view leaf : leaves)
                if (std::string file = WallPicture(leaf, reader.folders); !file.empty())
                    part.pictures.push_back(std::move(file));
        parts.push_back(std::move(part));
    };
    for (std::size_t i = open + 1; i < close; ++i) {
        const Token& t = tokens[i];
        leaves.clear();
        if (IsOpen(t)) {
            const std::size_t end = *Closing(tokens, i);
            Part stage;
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
                    if (const Slot slot = SlotOf(tokens[j + 1]); slot != Slot::Other)
                        stage.slot = slot;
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
                    stage.covered = stage.covered || IsCoveredImage(w.text, reader.folders);
                }
            }
            finish(stage);
            i = end;
        } else if (t.kind == Token::String && (t.text == "{" || t.text == "}")) {
            error = "a quoted brace, which the game reads as a brace";
            return false;
        } else if (SlotOf(t) != Slot::Other) {
            const std::optional<std::size_t> last = reader.Program(i + 1, close, leaves);
            if (!last) {
                error = "an image program the game cannot read";
                return false;
            }
            Part shortForm;
            shortForm.slot = SlotOf(t);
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

// One interaction the engine draws: the stages (indices of parts) giving
// its bump, diffuse and specular images; None where it has none, and the
// index one past the parts for the _flat bump stage the engine adds to a
// material without one. Every stage counts as drawn: a condition (`if`)
// is the level's to decide, and the same before and after a change.
constexpr int None = -1;
struct Interaction {
    int bump, diffuse, specular;
};

// A material holds at most this many stages: the engine makes one with
// more its default material, and adds no implicit stage to a full one.
constexpr std::size_t MaxStages = 256;

// The interactions of `parts`, as the engine forms them: its implicit flat
// bump stage added, the stages sorted as SortInteractionStages sorts them,
// then walked as the renderer walks them for each light.
std::vector<Interaction> Interactions(const std::vector<Part>& parts) {
    const int implicit = static_cast<int>(parts.size());
    std::vector<int> order(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) order[k] = static_cast<int>(k);
    const auto has = [&](Slot slot) {
        return std::any_of(parts.begin(), parts.end(),
                           [slot](const Part& p) { return p.slot == slot; });
    };
    if (!has(Slot::Bump) && (has(Slot::Diffuse) || has(Slot::Specular)) && parts.size() < MaxStages)
        order.push_back(implicit);
    const auto slotOf = [&](int k) { return k == implicit ? Slot::Bump : parts[k].slot; };

    // Groups from one bump stage to the next, each sorted (a stable sort, as
    // the engine's bubble sort is); where the first stage is no bump stage,
    // the whole material is one group.
    for (std::size_t i = 0, j = 0; i < order.size(); i = j) {
        for (j = i + 1; j < order.size(); ++j)
            if (slotOf(order[j]) == Slot::Bump && slotOf(order[i]) == Slot::Bump) break;
        std::stable_sort(order.begin() + i, order.begin() + j,
                         [&](int a, int b) { return slotOf(a) < slotOf(b); });
    }

    std::vector<Interaction> drawn;
    Interaction in{None, None, None};
    const auto submit = [&] {
        if (in.bump != None && (in.diffuse != None || in.specular != None)) drawn.push_back(in);
    };
    for (int k : order) {
        switch (slotOf(k)) {
            case Slot::Other:
                break;
            case Slot::Bump:
                submit();
                in = {k, None, None};
                break;
            case Slot::Diffuse:
                if (in.diffuse != None) submit();
                in.diffuse = k;
                break;
            case Slot::Specular:
                if (in.specular != None) submit();
                in.specular = k;
                break;
        }
    }
    submit();
    return drawn;
}

// A change of the source: bytes [begin, end) become `with`.
struct Edit {
    std::size_t begin, end;
    std::string with;
};

// Removes [begin, end); where that leaves its line empty, the whole line
// goes, its line end too.
Edit Removal(std::string_view text, std::size_t begin, std::size_t end) {
    std::size_t b = begin, e = end;
    while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    while (e < text.size() && (text[e] == ' ' || text[e] == '\t')) ++e;
    const bool lineStart = b == 0 || text[b - 1] == '\n';
    const bool lineEnd = e == text.size() || text[e] == '\n' || text[e] == '\r';
    if (lineStart && lineEnd) {
        if (e < text.size() && text[e] == '\r') ++e;
        if (e < text.size() && text[e] == '\n') ++e;
        return {b, e, ""};
    }
    // Part of a line: one run of white space stays where there was one, and
    // a space goes where two tokens would otherwise meet.
    if (lineEnd) return {b, e, ""};
    if (b < begin) return {begin, e, ""};
    return {begin, end, e > end ? "" : " "};
}

// Bytes [from, to) of `source` with `edits` (all within them) made: in the
// order they lie, an insertion before a removal that starts there; two
// removals may share the white space between them.
std::string Apply(std::string_view source, std::size_t from, std::size_t to,
                  std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::string out;
    std::size_t at = from;
    for (const Edit& edit : edits) {
        const std::size_t begin = std::max(edit.begin, at);
        out.append(source.substr(at, begin - at));
        out += edit.with;
        at = std::max(edit.end, begin);
    }
    out.append(source.substr(at, to - at));
    return out;
}

// What the copy asks of the engine for a wall's picture: its full quality,
// whatever the preset says of compression (forceHighQuality, which the Low
// preset's image_ignoreHighQuality cannot turn off) and of downsizing
// (nopicmip).
constexpr std::string_view Wrap = "scale( ";
constexpr std::string_view WrapEnd = ", 1, 1, 1, 1 )";
constexpr std::string_view Quality = " forceHighQuality nopicmip";
constexpr std::string_view FlatBump = "{ blend bumpmap map _flat }";

// A byte a name goes on through: where an inserted name would fuse with
// its neighbour ("map" and "scale" into "mapscale").
bool NameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '/' || c == '\\' || c == ':' || c == '.';
}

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
    const std::vector<Part>& parts;
    std::size_t close;                    // the material's closing brace
    std::string problem = std::string();  // why a wall's stage cannot be written, or empty

    std::size_t Begin(std::size_t token) const { return tokens[token].begin; }
    std::size_t End(std::size_t token) const { return tokens[token].end; }
    // A space where `with`, put at `at`, would fuse with the byte before.
    std::string Before(std::size_t at, std::string_view with) const {
        return (at > 0 && NameByte(source[at - 1]) ? " " : "") + std::string(with);
    }
    std::string After(std::size_t at, std::string_view with) const {
        return std::string(with) + (at < source.size() && NameByte(source[at]) ? " " : "");
    }

    // The stage `p`, a wall's diffuse stage, in the long form with its
    // program wrapped and the quality keywords.
    std::string LongForm(const Part& p) {
        if (p.shortForm)
            return "{ blend diffusemap map " +
                   Apply(source, Begin(p.programFirst), End(p.programLast), WrapEdits(p)) + " }";
        return Apply(source, Begin(p.first), End(p.last), WrapEdits(p));
    }

    // The program of `p` inside the wrap, the quality keywords after it.
    // The engine keeps a program as its tokens' texts without quotes and
    // reads that again when it loads the image: a quoted name goes into
    // the wrap unquoted where it is one name token; any other would read
    // otherwise (`problem`).
    std::vector<Edit> WrapEdits(const Part& p) {
        std::vector<Edit> edits{
            {Begin(p.programFirst), Begin(p.programFirst), Before(Begin(p.programFirst), Wrap)}};
        for (std::size_t i = p.programFirst; i <= p.programLast; ++i) {
            if (tokens[i].kind != Token::String) continue;
            if (!OneName(tokens[i].text)) {
                problem = "the quoted image name \"" + std::string(tokens[i].text) +
                          "\" would read otherwise inside the wrap";
                continue;
            }
            std::string name(tokens[i].text);
            if (i > p.programFirst) name = Before(Begin(i), name);
            edits.push_back({Begin(i), End(i), After(End(i), name)});
        }
        edits.push_back({End(p.programLast), End(p.programLast),
                         After(End(p.programLast), std::string(WrapEnd) + std::string(Quality))});
        return edits;
    }

    // The bump stage `p`'s program made _flat.
    Edit Flat(const Part& p) const {
        return {Begin(p.programFirst), End(p.programLast),
                After(End(p.programLast), Before(Begin(p.programFirst), "_flat"))};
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
    std::size_t i = 0;
    while (i < tokens.size() && tokens[i].begin < from) ++i;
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

// The tokens of part `k` of `parts`, for comparing stages before and after.
std::string Key(const std::vector<Token>& tokens, const std::vector<Part>& parts, int k) {
    if (k == None) return "-";
    if (k == static_cast<int>(parts.size())) return "(implicit _flat)";
    std::string key;
    for (std::size_t i = parts[k].first; i <= parts[k].last; ++i) {
        key += tokens[i].text;
        key += ' ';
    }
    return key;
}

bool DrawsPicture(const std::vector<Part>& parts, int k) {
    return k >= 0 && k < static_cast<int>(parts.size()) && parts[k].slot == Slot::Diffuse &&
           !parts[k].pictures.empty();
}

// The longest image program the engine keeps (MAX_IMAGE_NAME, its end
// included); a longer one is cut short.
constexpr std::size_t MaxProgram = 255;

// Why `text`, a material changed by `edits` (of `source`, read as
// `sourceTokens`), would not read as meant, or empty:
//   - its tokens must be the source's, less those the edits cover, and the
//     edits' own;
//   - each wall's and each flat bump's image program must read back the
//     same from the text the engine keeps of it (its tokens' texts without
//     quotes, joined by spaces), and be no longer than the engine keeps;
//   - the interactions that draw no picture must be as `before` had them
//     (`sourceTokens`, `beforeParts`), and each of the `walls` diffuse
//     stages that draw a picture drawn once, with a flat bump and no shine.
std::string ReadsAsMeant(std::string_view text, const std::vector<Edit>& edits,
                         std::span<const std::string_view> folders, const Decl& decl,
                         const std::vector<Token>& sourceTokens,
                         const std::vector<Part>& beforeParts,
                         const std::vector<Interaction>& before, std::size_t walls) {
    std::vector<Token> tokens;
    std::string why;
    Expected expected;
    if (!Tokenise(text, tokens, why) ||
        !ExpectedTokens(sourceTokens, decl.begin, decl.end, edits, expected))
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
    std::vector<Part> parts;
    if (!close || !ReadParts({tokens, folders}, open, *close, parts, why))
        return "the copy would not read cleanly";
    if (parts.size() > MaxStages) return "more stages than the game takes once changed";

    const auto flat = [&](int k) {
        return k == static_cast<int>(parts.size()) ||
               (parts[k].image && parts[k].programFirst == parts[k].programLast &&
                tokens[parts[k].programFirst].Is("_flat"));
    };
    for (int k = 0; k < static_cast<int>(parts.size()); ++k) {
        const Part& p = parts[k];
        if (!(DrawsPicture(parts, k) || (p.slot == Slot::Bump && flat(k)))) continue;
        std::string kept;
        for (std::size_t i = p.programFirst; i <= p.programLast; ++i)
            kept += (kept.empty() ? "" : " ") + std::string(tokens[i].text);
        if (kept.size() > MaxProgram) return "an image program longer than the game keeps";
        std::vector<Token> again;
        if (!Tokenise(kept, again, why) || again.size() != p.programLast - p.programFirst + 1 ||
            !std::equal(again.begin(), again.end(), tokens.begin() + p.programFirst,
                        [](const Token& a, const Token& b) { return a.text == b.text; }))
            return "the image program \"" + kept + "\" would read otherwise";
    }

    const auto others = [](const std::vector<Token>& t, const std::vector<Part>& p,
                           const std::vector<Interaction>& drawn) {
        std::vector<std::string> keys;
        for (const Interaction& in : drawn)
            if (!DrawsPicture(p, in.diffuse))
                keys.push_back(Key(t, p, in.bump) + "|" + Key(t, p, in.diffuse) + "|" +
                               Key(t, p, in.specular));
        return keys;
    };
    const std::string tied =
        "its walls' stages are tied to the rest of it in a way this "
        "cannot undo";
    const std::vector<Interaction> after = Interactions(parts);
    if (others(tokens, parts, after) != others(sourceTokens, beforeParts, before)) return tied;
    std::vector<int> drawnWalls;
    for (const Interaction& in : after) {
        if (!DrawsPicture(parts, in.diffuse)) continue;
        if (!flat(in.bump) || in.specular != None) return tied;
        drawnWalls.push_back(in.diffuse);
    }
    std::sort(drawnWalls.begin(), drawnWalls.end());
    if (std::adjacent_find(drawnWalls.begin(), drawnWalls.end()) != drawnWalls.end() ||
        drawnWalls.size() != walls)
        return tied;
    return std::string();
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

bool ListDecls(std::string_view text, const std::vector<Token>& tokens, std::vector<Decl>& decls,
               std::string& error) {
    decls.clear();
    const auto fail = [&](std::size_t at, const std::string& why) {
        error = "line " + std::to_string(LineOf(text, tokens[at].begin)) + ": " + why;
        decls.clear();
        return false;
    };
    for (std::size_t i = 0; i < tokens.size();) {
        Decl decl;
        decl.begin = tokens[i].begin;
        decl.type = "material";
        const std::size_t first = i;
        for (std::string_view type : DeclTypes)
            if (tokens[i].kind == Token::Name && tokens[i].Is(type)) decl.type = type;
        if (decl.type != "material" || tokens[i].Is("material")) ++i;
        if (i >= tokens.size()) return fail(first, "a type without a declaration");
        if (IsOpen(tokens[i]) || IsClose(tokens[i])) return fail(i, "a brace without a name");
        decl.name = tokens[i].text;
        if (++i >= tokens.size() || !IsOpen(tokens[i]))
            return fail(i - 1, "'" + decl.name + "' is not followed by a brace");
        const std::optional<std::size_t> close = Closing(tokens, i);
        if (!close) return fail(i, "the braces of '" + decl.name + "' do not balance");
        decl.end = tokens[*close].end;
        decls.push_back(std::move(decl));
        i = *close + 1;
    }
    return true;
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

namespace {

// One material's change, planned from the source.
struct Plan {
    enum State { Unchanged, Refused, Left, Changed } state = Unchanged;
    std::string why;  // Refused: why the file must be left; Left: why the material
    std::vector<Edit> edits;
    std::vector<Part> parts;
    std::vector<Interaction> before;
    std::size_t walls = 0;  // its diffuse stages that draw a wall's picture
};

// The first token at or after byte `at`.
std::size_t TokenAt(const std::vector<Token>& tokens, std::size_t at) {
    return static_cast<std::size_t>(
        std::lower_bound(tokens.begin(), tokens.end(), at,
                         [](const Token& t, std::size_t where) { return t.begin < where; }) -
        tokens.begin());
}

// The tokens at `open` and `close`: the braces of the declaration `decl`.
std::pair<std::size_t, std::size_t> Braces(const std::vector<Token>& tokens, const Decl& decl) {
    std::size_t open = TokenAt(tokens, decl.begin);
    while (!IsOpen(tokens[open])) ++open;
    return {open, *Closing(tokens, open)};
}

Plan PlanMaterial(std::string_view source, const std::vector<Token>& tokens, const Decl& decl,
                  std::span<const std::string_view> folders) {
    Plan plan;
    if (decl.type != "material") return plan;
    const auto [open, close] = Braces(tokens, decl);
    std::vector<Part>& parts = plan.parts;
    if (!ReadParts({tokens, folders}, open, close, parts, plan.why)) {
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
    const int count = static_cast<int>(parts.size());
    for (int k = 0; k < count; ++k) plan.walls += DrawsPicture(parts, k);
    if (plan.walls == 0) return plan;
    plan.state = Plan::Left;
    if (parts.size() > MaxStages) {
        plan.why = "more than " + std::to_string(MaxStages) + " stages, which the game refuses";
        return plan;
    }

    // Which stages change: a bump or specular stage that only walls use, or
    // one that a wall shares with another interaction (the wall then moves
    // to a group of its own).
    plan.before = Interactions(parts);
    std::vector<bool> walled(parts.size()), other(parts.size());
    for (const Interaction& in : plan.before)
        for (const int k : {in.bump, in.specular})
            if (k >= 0 && k < count) (DrawsPicture(parts, in.diffuse) ? walled : other)[k] = true;
    std::vector<bool> move(parts.size());
    for (const Interaction& in : plan.before)
        for (const int k : {in.bump, in.specular})
            if (k >= 0 && k < count && walled[k] && other[k] && DrawsPicture(parts, in.diffuse))
                move[in.diffuse] = true;
    MaterialEdit material{source, tokens, parts, close};
    std::vector<Edit>& mine = plan.edits;
    std::string moved;
    for (int k = 0; k < count; ++k) {
        const Part& p = parts[k];
        const std::size_t begin = tokens[p.first].begin, end = tokens[p.last].end;
        const bool onlyWalls = walled[k] && !other[k];
        if (DrawsPicture(parts, k)) {
            if (move[k]) {
                mine.push_back(Removal(source, begin, end));
                moved +=
                    (moved.empty() ? "" : " ") + std::string(FlatBump) + " " + material.LongForm(p);
            } else if (p.shortForm) {
                mine.push_back({begin, end, material.LongForm(p)});
            } else {
                for (Edit& edit : material.WrapEdits(p)) mine.push_back(std::move(edit));
            }
        } else if (p.slot == Slot::Bump && onlyWalls) {
            if (!p.image) {
                plan.why = "a bump stage of its walls loads no image";
                return plan;
            }
            mine.push_back(material.Flat(p));
        } else if ((p.slot == Slot::Specular && onlyWalls) ||
                   (p.slot == Slot::Other && p.covered)) {
            mine.push_back(Removal(source, begin, end));
        }
    }
    if (!moved.empty()) mine.push_back(material.AtEnd(moved));

    // The engine's reading of the changed material must be the one meant.
    plan.why = material.problem;
    if (plan.why.empty())
        plan.why = ReadsAsMeant(Apply(source, decl.begin, decl.end, mine), mine, folders, decl,
                                tokens, parts, plan.before, plan.walls);
    if (plan.why.empty()) plan.state = Plan::Changed;
    return plan;
}

}  // namespace

Rewritten CoverMaterials(std::string_view source, std::span<const std::string_view> folders) {
    Rewritten out;
    std::vector<Token> tokens;
    std::vector<Decl> decls;
    if (!Tokenise(source, tokens, out.error) || !ListDecls(source, tokens, decls, out.error))
        return out;
    std::vector<Edit> edits;
    std::set<std::string> pictures;  // in out.pictures
    for (const Decl& decl : decls) {
        Plan plan = PlanMaterial(source, tokens, decl, folders);
        if (plan.state == Plan::Refused) {
            out = Rewritten();  // the file is left whole, with nothing changed
            out.error = plan.why;
            return out;
        }
        if (plan.state == Plan::Left) out.leftAlone.push_back("'" + decl.name + "': " + plan.why);
        if (plan.state != Plan::Changed) continue;
        for (Edit& edit : plan.edits) edits.push_back(std::move(edit));
        for (std::size_t k = 0; k < plan.parts.size(); ++k)
            for (const std::string& picture : plan.parts[k].pictures)
                if (DrawsPicture(plan.parts, static_cast<int>(k)) &&
                    pictures.insert(picture).second)
                    out.pictures.push_back(picture);
        out.changed.push_back(decl.name);
    }
    out.text = Apply(source, 0, source.size(), std::move(edits));
    if (const std::string why = CheckCopy(source, out, folders); !why.empty()) {
        out = Rewritten();
        out.error = "changing it would not keep its materials as they are (" + why + ")";
    }
    return out;
}

std::string CheckCopy(std::string_view source, const Rewritten& out,
                      std::span<const std::string_view> folders) {
    std::vector<Token> tokens, copied;
    std::vector<Decl> decls, declsCopied;
    std::string why;
    if (!Tokenise(source, tokens, why) || !ListDecls(source, tokens, decls, why))
        return "the source does not read: " + why;
    if (!Tokenise(out.text, copied, why) || !ListDecls(out.text, copied, declsCopied, why))
        return why;
    if (declsCopied != decls) return "its declarations would change";
    // Each declaration planned again (names may repeat: the plan, not the
    // name, tells which were changed).
    std::size_t changed = 0;
    for (std::size_t d = 0; d < decls.size(); ++d) {
        const Decl& decl = decls[d];
        const Decl& copy = declsCopied[d];
        const std::string_view copyText =
            std::string_view(out.text).substr(copy.begin, copy.end - copy.begin);
        const Plan plan = PlanMaterial(source, tokens, decl, folders);
        if (plan.state == Plan::Changed) {
            if (changed >= out.changed.size() || out.changed[changed] != decl.name)
                return "'" + decl.name + "' is changed but not said to be";
            ++changed;
            // As the plan means it: the same check, now on the whole copy.
            if (const std::string wrong = ReadsAsMeant(copyText, plan.edits, folders, decl, tokens,
                                                       plan.parts, plan.before, plan.walls);
                !wrong.empty())
                return "'" + decl.name + "': " + wrong;
            continue;
        }
        // Every other declaration reads as the source's.
        std::vector<Token> read;
        if (!Tokenise(copyText, read, why)) return why;
        const Expected meant =
            Kinds(tokens, TokenAt(tokens, decl.begin), TokenAt(tokens, decl.end));
        if (Kinds(read, 0, read.size()) != meant) return "'" + decl.name + "' would read otherwise";
    }
    if (changed != out.changed.size()) return "a material said changed is not in it";
    return std::string();
}

std::string HeaderLine(std::string_view pak, std::string_view entry, std::string_view lineEnd) {
    return std::string(MarkerLine) + " from " + std::string(entry) + " in " + std::string(pak) +
           ", so that your pictures show on the walls; tapizor-prepare --undo removes it." +
           std::string(lineEnd);
}

bool WrittenByUs(std::string_view start) { return start.starts_with(MarkerLine); }

std::string_view LineEndOf(std::string_view text) {
    const std::size_t newline = text.find('\n');
    return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n"
                                                                                         : "\n";
}

}  // namespace tapizor::material
