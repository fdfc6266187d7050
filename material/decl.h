// A material file's declarations as the engine's declaration manager reads
// them: framework/DeclManager.cpp, idDeclFile::LoadAndParse (each
// declaration found by its type, name and braces; a name already defined,
// in an earlier file or earlier in this one, is "previously defined" and
// ignored) and idDeclManagerLocal::MakeNameCanonical (how names compare).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"

namespace tapizor::material {

// One declaration of a material file: its type (the engine's default,
// "material", where none is written) and name, and the bytes it spans.
struct Decl {
    std::string type, name;
    std::size_t begin = 0, end = 0;
    bool operator==(const Decl& other) const {
        return type == other.type && name == other.name;  // where it lies may move
    }
};

// The declarations of `tokens` (of `text`), in order: [type] name { ... }.
// False, with `error` (and the byte in `errorAt`, where given), where the
// engine would warn and skip or lose some: a brace without a name, a name
// without a brace, braces that do not balance.
bool ListDecls(std::string_view text, const std::vector<Token>& tokens, std::vector<Decl>& decls,
               std::string& error, std::size_t* errorAt = nullptr);

// The name the engine files a declaration under: ASCII lower case, '\'
// read as '/', cut at its last dot ("Textures\A.tga" is "textures/a").
// Two declarations of one type and one such name are one material.
std::string CanonicalName(std::string_view name);

}  // namespace tapizor::material
