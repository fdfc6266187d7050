// Follows framework/DeclManager.cpp: idDeclFile::LoadAndParse,
// idDeclManagerLocal::MakeNameCanonical.
#include "decl.h"

namespace tapizor::material {
namespace {

// The declaration types the game registers: a file's top-level word that is
// one of these names the type of what follows; any other word is a
// material's name.
constexpr std::string_view DeclTypes[] = {
    "table",    "material",          "skin", "sound", "entityDef", "mapDef", "fx",
    "particle", "articulatedFigure", "pda",  "email", "video",     "audio",  "model",
    "export"};

}  // namespace

// Each round of the loop reads one declaration. An empty token list gives true with no
// declarations, and a failure clears those already found, so a caller never sees half a list.
bool ListDecls(std::string_view text, const std::vector<Token>& tokens, std::vector<Decl>& decls,
               std::string& error, std::size_t* errorAt) {
    decls.clear();
    const auto fail = [&](std::size_t at, const std::string& why) {
        error = "line " + std::to_string(LineOf(text, tokens[at].begin)) + ": " + why;
        if (errorAt) *errorAt = tokens[at].begin;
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
        // Steps over a written type. The second test is needed because the word "material" leaves
        // decl.type at its default: in "table t {" the name is the second token, in "textures/a {"
        // the first.
        if (decl.type != "material" || tokens[i].Is("material")) ++i;
        // Reported at `first`, since i is now past the end and fail indexes `tokens`.
        if (i >= tokens.size()) return fail(first, "a type without a declaration");
        if (IsOpen(tokens[i]) || IsClose(tokens[i])) return fail(i, "a brace without a name");
        decl.name = tokens[i].text;
        // From here i stands on the opening brace, where Closing must start counting; i - 1 is the
        // name, a valid index even when the tokens ran out.
        if (++i >= tokens.size() || !IsOpen(tokens[i]))
            return fail(i - 1, "'" + decl.name + "' is not followed by a brace");
        const std::optional<std::size_t> close = Closing(tokens, i);
        if (!close) return fail(i, "the braces of '" + decl.name + "' do not balance");
        decl.end = tokens[*close].end;
        decls.push_back(std::move(decl));
        // Going on after the closing brace keeps words inside a body from being taken for
        // declarations.
        i = *close + 1;
    }
    return true;
}

std::string CanonicalName(std::string_view name) {
    std::string out;
    std::size_t lastDot = std::string::npos;
    for (const char c : name) {
        // Noted before the dot is appended, so the cut drops the dot too: "a.b.tga" becomes "a.b".
        if (c == '.') lastDot = out.size();
        out += c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (lastDot != std::string::npos) out.resize(lastDot);
    return out;
}

}  // namespace tapizor::material
