// The game's material files (.mtr) split into tokens the way the engine's
// own lexer splits them with the flags it reads declarations with: `//` and
// `/* */` comments skipped (braces in them count for nothing), quoted
// strings read whole and without escapes, names that may hold the path
// characters / \ : and ., every other character a punctuation mark of its
// own. Each token keeps where it lies, so a file can be changed in a few
// places and left byte for byte as it was everywhere else.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapizor::material {

struct Token {
    enum Kind { Name, Number, String, Punctuation } kind;
    std::size_t begin, end;  // bytes of the source, quotes included
    std::string_view text;   // a string's without its quotes

    bool Is(std::string_view word) const;  // ASCII case ignored, as the engine compares
};

// Far more tokens than a material file holds (the benchmark's 4 MB of the
// game's forms in 60 files has under 5,000 a file); a file of more is
// refused, so that its tokens' memory stays bounded (40 bytes each).
inline constexpr std::size_t MaxTokens = 1u << 20;

// Splits `text` into `tokens`. False, with `error` saying where and why, for
// what the engine's lexer stops at or reads otherwise than it looks: a NUL
// byte, a character no token starts with, a string that runs past its line
// or the file, a string continued over a backslash; and for a file of more
// than MaxTokens tokens. `errorAt`, where given, gets the byte it stopped at.
bool Tokenise(std::string_view text, std::vector<Token>& tokens, std::string& error,
              std::size_t* errorAt = nullptr);

inline bool IsOpen(const Token& t) { return t.kind == Token::Punctuation && t.text == "{"; }
inline bool IsClose(const Token& t) { return t.kind == Token::Punctuation && t.text == "}"; }

// The index of the brace closing the one at `open`, or nothing.
std::optional<std::size_t> Closing(const std::vector<Token>& tokens, std::size_t open);

// The line (from 1) that byte `at` of `text` lies on, for messages.
int LineOf(std::string_view text, std::size_t at);

}  // namespace tapizor::material
