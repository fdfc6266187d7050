#include "lexer.h"

#include <algorithm>
#include <cstdio>

#include "ascii.h"

namespace tapizor::material {
namespace {

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// The engine reads its text as (signed) char and skips everything up to and
// including the space, so bytes of 0x80 and above are white space to it.
bool White(char c) { return static_cast<signed char>(c) <= ' '; }

// The characters its punctuation table holds; anything else stops it.
bool Punctuation(char c) {
    return std::string_view("!\"#$%&'()*+,-./:;<=>?[\\]^{|}~").find(c) != std::string_view::npos;
}

// Where the white space and comments from `p` end, as the engine skips
// them: the next token's first byte, or npos at the end of the text.
std::size_t SkipSpace(std::string_view text, std::size_t p) {
    const std::size_t size = text.size();
    while (true) {
        while (p < size && White(text[p])) ++p;
        if (p >= size) return std::string_view::npos;
        if (text[p] == '/' && p + 1 < size && text[p + 1] == '/') {
            p = text.find('\n', p);  // a comment the file ends in is the end
            if (p == std::string_view::npos) return p;
            continue;
        }
        if (text[p] == '/' && p + 1 < size && text[p + 1] == '*') {
            // As the engine looks for the end: a '/' after a '*', from the
            // byte after the opening star on (so "/*/" is a whole comment);
            // and as it steps past the end, by one byte more than "*/", so
            // the byte after a comment is never read.
            std::size_t q = p + 2;
            while (q < size && !(text[q] == '/' && text[q - 1] == '*')) ++q;
            p = q + 2;
            continue;
        }
        return p;
    }
}

// The end of the number starting at `p`, as the engine's lexer reads one
// with the declaration flags (idLexer::ReadNumber): hexadecimal, binary and
// octal after a 0, else digits and dots with an exponent ("1e-3" is one
// token) and a float's or integer's suffix. npos, with `why`, where the
// engine stops reading: two dots or more, a float exception ("1.#INF").
std::size_t NumberEnd(std::string_view text, std::size_t p, std::string& why) {
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    const auto hex = [](char c) {
        return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::size_t q = p;
    bool floating = false;
    if (at(q) == '0' && at(q + 1) != '.') {
        const char kind = at(q + 1);
        if (kind == 'x' || kind == 'X') {
            for (q += 2; hex(at(q));) ++q;
        } else if (kind == 'b' || kind == 'B') {
            for (q += 2; at(q) == '0' || at(q) == '1';) ++q;
        } else {
            for (++q; at(q) >= '0' && at(q) <= '7';) ++q;
        }
    } else {
        int dots = 0;
        for (; Digit(at(q)) || at(q) == '.'; ++q) dots += at(q) == '.';
        if (at(q) == 'e' && dots == 0) dots = 1;
        if (dots > 1) {
            why = "a number with more than one dot";
            return std::string_view::npos;
        }
        floating = dots == 1;
        if (floating && at(q) == 'e') {
            ++q;
            if (at(q) == '-' || at(q) == '+') ++q;
            while (Digit(at(q))) ++q;
        } else if (floating && at(q) == '#') {
            why = "a float exception";
            return std::string_view::npos;
        }
    }
    if (floating) {
        if (std::string_view("fFlL").find(at(q)) != std::string_view::npos && at(q) != '\0') ++q;
    } else {
        for (int i = 0; i < 2 && at(q) != '\0' &&
                        std::string_view("lLuU").find(at(q)) != std::string_view::npos;
             ++i)
            ++q;
    }
    return q;
}

}  // namespace

bool Token::Is(std::string_view word) const { return EqualNoCase(text, word); }

std::optional<std::size_t> Closing(const std::vector<Token>& tokens, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (IsOpen(tokens[i])) ++depth;
        if (IsClose(tokens[i]) && --depth == 0) return i;
    }
    return std::nullopt;
}

int LineOf(std::string_view text, std::size_t at) {
    return 1 + static_cast<int>(
                   std::count(text.begin(), text.begin() + std::min(at, text.size()), '\n'));
}

bool Tokenise(std::string_view text, std::vector<Token>& tokens, std::string& error,
              std::size_t* errorAt) {
    tokens.clear();
    const std::size_t size = text.size();
    const auto fail = [&](std::size_t at, const std::string& why) {
        error = "line " + std::to_string(LineOf(text, at)) + ": " + why;
        if (errorAt) *errorAt = at;
        tokens.clear();
        return false;
    };
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return fail(nul, "a NUL byte (the game stops reading there)");
    std::size_t p = 0;
    while (true) {
        p = SkipSpace(text, p);
        if (p == std::string_view::npos) return true;
        const std::size_t start = p;
        const char c = text[p];
        if (tokens.size() == MaxTokens)
            return fail(start, "more tokens than a material file holds");
        if (Digit(c) || (c == '.' && p + 1 < size && Digit(text[p + 1]))) {
            std::string why;
            p = NumberEnd(text, p, why);
            if (p == std::string_view::npos)
                return fail(start, why + " (the game stops reading there)");
            tokens.push_back({Token::Number, start, p, text.substr(start, p - start)});
        } else if (c == '"' || c == '\'') {
            std::size_t q = p + 1;
            while (q < size && text[q] != c && text[q] != '\n') ++q;
            if (q >= size) return fail(start, "a string that never ends");
            if (text[q] == '\n') return fail(start, "a string that runs past its line");
            tokens.push_back({Token::String, start, q + 1, text.substr(start + 1, q - start - 1)});
            p = q + 1;
            // The engine joins "a" \ "b" into one string, across lines and
            // comments; no game file does.
            const std::size_t r = SkipSpace(text, p);
            if (c == '"' && r != std::string_view::npos && text[r] == '\\')
                return fail(r, "a string continued over a backslash");
        } else if (Letter(c) || c == '/' || c == '\\' || c == '.') {
            while (p < size && (Letter(text[p]) || Digit(text[p]) || text[p] == '/' ||
                                text[p] == '\\' || text[p] == ':' || text[p] == '.'))
                ++p;
            tokens.push_back({Token::Name, start, p, text.substr(start, p - start)});
        } else if (Punctuation(c)) {
            tokens.push_back({Token::Punctuation, start, p + 1, text.substr(start, 1)});
            ++p;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
            return fail(start, std::string("a character the game does not read (") + code + ")");
        }
    }
}

}  // namespace tapizor::material
