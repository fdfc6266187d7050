#include "rewrite.h"

#include <algorithm>
#include <optional>

#include "ascii.h"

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
bool IsMark(const Token& t, char mark) {
    return t.kind == Token::Punctuation && t.text.size() == 1 && t.text[0] == mark;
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
    // of its last token, and whether it names a covered image; nothing
    // where the engine would stumble (a missing parenthesis or comma).
    std::optional<std::size_t> Program(std::size_t at, std::size_t end, bool& covered,
                                       int depth = 0) const {
        if (at >= end || IsOpen(tokens[at]) || IsClose(tokens[at]) || depth > MaxProgramDepth)
            return std::nullopt;
        const Token& t = tokens[at];
        const Function* function = nullptr;
        if (t.kind == Token::Name)
            for (const Function& f : Functions)
                if (t.Is(f.name)) function = &f;
        if (!function) {
            if (t.kind == Token::Name || t.kind == Token::String)
                covered = covered || IsCoveredImage(t.text, folders);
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
            const std::optional<std::size_t> last = Program(i, end, covered, depth + 1);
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
};

enum class Slot { Other, Bump, Diffuse, Specular };

Slot SlotOf(const Token& word) {
    if (word.Is("bumpmap")) return Slot::Bump;
    if (word.Is("diffusemap")) return Slot::Diffuse;
    if (word.Is("specularmap")) return Slot::Specular;
    return Slot::Other;
}

// A part of a material: a stage in braces, or a short form and its program.
struct Part {
    Slot slot = Slot::Other;
    std::size_t first = 0, last = 0;  // its tokens
    bool covered = false;             // names a covered image
    // The image programs of a diffuse part that name covered images.
    std::vector<std::pair<std::size_t, std::size_t>> programs;
};

// The parts of the material whose body lies between the braces at `open`
// and `close`. False, with `error`, where the engine would make it its
// default material (braces inside a stage, a program it cannot read).
bool ReadParts(const MaterialReader& reader, std::size_t open, std::size_t close,
               std::vector<Part>& parts, std::string& error) {
    const std::vector<Token>& tokens = reader.tokens;
    for (std::size_t i = open + 1; i < close; ++i) {
        const Token& t = tokens[i];
        if (IsOpen(t)) {
            const std::size_t end = *Closing(tokens, i);
            Part stage{Slot::Other, i, end, false, {}};
            for (std::size_t j = i + 1; j < end; ++j) {
                const Token& w = tokens[j];
                if (IsOpen(w)) {
                    error = "a brace inside a stage";
                    return false;
                }
                if (w.kind == Token::Name && w.Is("blend") && j + 1 < end) {
                    stage.slot = SlotOf(tokens[j + 1]);
                } else if (w.kind == Token::Name &&
                           (w.Is("map") || w.Is("cubeMap") || w.Is("cameraCubeMap"))) {
                    bool covered = false;
                    const std::optional<std::size_t> last = reader.Program(j + 1, end, covered);
                    if (!last) {
                        error = "an image program the game cannot read";
                        return false;
                    }
                    if (covered && w.Is("map")) stage.programs.emplace_back(j + 1, *last);
                    stage.covered = stage.covered || covered;
                    j = *last;
                } else if (w.kind == Token::Name || w.kind == Token::String) {
                    stage.covered = stage.covered || IsCoveredImage(w.text, reader.folders);
                }
            }
            parts.push_back(std::move(stage));
            i = end;
        } else if (t.kind == Token::Name && SlotOf(t) != Slot::Other) {
            bool covered = false;
            const std::optional<std::size_t> last = reader.Program(i + 1, close, covered);
            if (!last) {
                error = "an image program the game cannot read";
                return false;
            }
            Part shortForm{SlotOf(t), i, *last, covered, {}};
            if (covered) shortForm.programs.emplace_back(i + 1, *last);
            parts.push_back(std::move(shortForm));
            i = *last;
        }
    }
    return true;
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

Rewritten CoverMaterials(std::string_view source, std::span<const std::string_view> folders) {
    Rewritten out;
    std::vector<Token> tokens;
    std::vector<Decl> decls;
    if (!Tokenise(source, tokens, out.error) || !ListDecls(source, tokens, decls, out.error))
        return out;
    const MaterialReader reader{tokens, folders};
    std::vector<Edit> edits;
    std::size_t t = 0;  // the first token of the declaration in hand
    for (const Decl& decl : decls) {
        while (tokens[t].begin < decl.begin) ++t;
        std::size_t open = t;
        while (!IsOpen(tokens[open])) ++open;
        const std::size_t close = *Closing(tokens, open);
        t = close + 1;
        if (decl.type != "material") continue;
        std::vector<Part> parts;
        std::string why;
        if (!ReadParts(reader, open, close, parts, why)) {
            // Only a material this would change must read cleanly; the
            // game makes any other as it always has.
            const bool wanted =
                std::any_of(tokens.begin() + open, tokens.begin() + close, [&](const Token& w) {
                    return w.kind != Token::Punctuation && IsCoveredImage(w.text, folders);
                });
            if (!wanted) continue;
            out.error = "line " + std::to_string(LineOf(source, tokens[open].begin)) + ": '" +
                        decl.name + "' has " + why;
            out.changed.clear();  // the file is left whole, with nothing changed
            return out;
        }
        const bool wanted = std::any_of(parts.begin(), parts.end(), [](const Part& p) {
            return p.slot == Slot::Diffuse && !p.programs.empty();
        });
        if (!wanted) continue;
        for (const Part& part : parts) {
            const bool remove = part.slot == Slot::Bump || part.slot == Slot::Specular ||
                                (part.slot == Slot::Other && part.covered);
            if (remove) {
                edits.push_back(Removal(source, tokens[part.first].begin, tokens[part.last].end));
            } else if (part.slot == Slot::Diffuse) {
                for (const auto& [first, last] : part.programs) {
                    edits.push_back({tokens[first].begin, tokens[first].begin, "scale( "});
                    edits.push_back({tokens[last].end, tokens[last].end, ", 1, 1, 1, 1 )"});
                }
            }
        }
        out.changed.push_back(decl.name);
    }
    // In the order they lie, an insertion before a removal that starts
    // there; two removals may share the white space between them.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        const std::size_t begin = std::max(edit.begin, at);
        out.text.append(source.substr(at, begin - at));
        out.text += edit.with;
        at = std::max(edit.end, begin);
    }
    out.text.append(source.substr(at));

    // What the game will read must hold what it held: the same declarations,
    // in the same order, every brace matched.
    std::vector<Token> after;
    std::vector<Decl> declsAfter;
    std::string why;
    if (!Tokenise(out.text, after, why) || !ListDecls(out.text, after, declsAfter, why) ||
        declsAfter != decls) {
        out.error = "changing it would not keep its materials as they are" +
                    (why.empty() ? std::string() : " (" + why + ")");
        out.text.clear();
        out.changed.clear();
    }
    return out;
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
