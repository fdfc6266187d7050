/*
 * Turns a line typed into the console window into the arguments of one run. The line is cut into
 * words; a lone mode letter becomes its option, and otherwise every word must name something that
 * exists. An empty argument list with `close` unset tells the caller to ask again.
 */
#include "menu.h"

#include "ascii.h"

namespace tapizor::prepare {
namespace {

using Char = PathString::value_type;

// Line ends count as spaces, so a line holding nothing else yields no words and means close.
bool Space(Char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The paths of a typed line: each in double quotes, or up to a space.
std::vector<PathString> Words(const PathString& line) {
    std::vector<PathString> words;
    for (std::size_t i = 0; i < line.size();) {
        if (Space(line[i])) {
            ++i;
            continue;
        }
        std::size_t end;
        if (line[i] == '"') {
            end = line.find('"', i + 1);
            // A quote left open takes the rest of the line; `i` then passes the end and the loop
            // stops.
            if (end == PathString::npos) end = line.size();
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            end = i;
            while (end < line.size() && !Space(line[end])) ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

PathString Text(const char* ascii) { return PathString(ascii, ascii + std::string(ascii).size()); }

}  // namespace

MenuAnswer ReadMenuAnswer(const PathString& line) {
    MenuAnswer answer;
    const std::vector<PathString> words = Words(line);
    if (words.empty()) {
        answer.close = true;
        return answer;
    }
    if (words.size() == 1 && words[0].size() == 1) {
        const char* modes[][2] = {
            {"c", "--check"}, {"f", "--fix"}, {"u", "--undo"}, {"t", "--textures"}};
        for (const auto& [letter, mode] : modes)
            if (words[0][0] == Char(letter[0]) || words[0][0] == Char(letter[0] - 'a' + 'A'))
                answer.args = {Text(mode)};
        if (!answer.args.empty()) return answer;
    }
    // One missing path rejects the whole line, so no run starts on part of what was typed.
    for (const PathString& word : words)
        if (TargetKindOf(word) == EntryKind::Missing) return answer;
    if (EndsWithNoCase(PathBytes(words[0]), ".pk4")) answer.args.push_back(Text("--textures"));
    answer.args.insert(answer.args.end(), words.begin(), words.end());
    return answer;
}

}  // namespace tapizor::prepare
