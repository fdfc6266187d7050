// The game's material files for --textures: read from where the engine
// reads each (file_system.h), in its load order, and changed in memory by
// the material library, the definitions the engine keeps alone.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common.h"
#include "game.h"
#include "materials.h"
#include "prepare.h"
#include "rewrite.h"

namespace tapizor::prepare {

WallMaterials ReadWallMaterials(const filesystem::GameFiles& game,
                                const std::set<std::string>* placed, bool say,
                                WallMaterials* before) {
    WallMaterials walls;
    walls.ok = game.ok;
    walls.any = !game.materials.empty();
    std::set<std::string> defined;  // the materials earlier files define
    for (const auto& [file, sources] : game.materials) {
        const filesystem::Source& source = sources.front();
        const std::string shown = source.Shown();
        // What is left as the game has it: the earlier reading's walls (the
        // pictures this reading does not see in place) first, each line once.
        std::vector<std::string>& lines = walls.leftLines[file];
        if (before)
            if (const auto earlier = before->leftLines.find(file);
                earlier != before->leftLines.end())
                lines = earlier->second;
        const auto leave = [&](std::string line) {
            walls.ok = false;
            if (std::find(lines.begin(), lines.end(), line) == lines.end())
                lines.push_back(std::move(line));
        };
        struct SayLines {  // said whichever way this file's reading ends
            const std::vector<std::string>& lines;
            bool say;
            ~SayLines() {
                if (say)
                    for (const std::string& line : lines) Print("%s\n", line.c_str());
            }
        } sayLines{lines, say};
        if (!lines.empty()) walls.ok = false;
        // With every picture it draws in place, a file comes out as it did
        // with all in place: that reading stands (the usual case, and
        // half of this mode's time on the game's files otherwise).
        material::Rewritten copy;
        const auto earlier = before ? before->changed.find(file) : walls.changed.end();
        if (before && placed && earlier != before->changed.end() &&
            std::all_of(earlier->second.candidates.begin(), earlier->second.candidates.end(),
                        [&](const std::string& p) { return placed->count(p); })) {
            copy = std::move(earlier->second);
        } else {
            std::string why;
            const std::optional<std::string> text =
                filesystem::ReadSource(source, filesystem::MaxMaterialFile, why);
            if (!text) {
                leave(shown + ": cannot be read: " + why);
                walls.namesWalls = true;  // it may
                walls.failed[file] = shown + " cannot be read";
                continue;
            }
            copy = material::CoverMaterials(*text, CoveredFolders, {&defined, placed});
        }
        defined.insert(copy.defines.begin(), copy.defines.end());
        // One that cannot be told may draw walls: their pictures are not
        // all taken out on a guess.
        walls.namesWalls = walls.namesWalls || copy.namesWalls || !copy.error.empty();
        if (!copy.error.empty()) {
            leave(shown +
                  ": left as the game has it, its walls keep the game's own look: " + copy.error);
            walls.failed[file] = shown + " is left as the game has it";
            continue;
        }
        for (const std::string& left : copy.leftAlone)
            leave(shown + ": " + left +
                  "; left as the game has it, that wall keeps the game's own look");
        MaterialCopy made{file,          shown,
                          source.pak,    !source.pak && source.folder == 0,
                          std::string(), static_cast<int>(copy.changed.size())};
        if (!copy.changed.empty())
            made.content = HeaderLine(shown, material::LineEndOf(copy.text), copy.text) + copy.text;
        walls.pictures.insert(copy.pictures.begin(), copy.pictures.end());
        walls.copies.push_back(std::move(made));
        if (!before) walls.changed[file] = std::move(copy);  // for a reading after this one
    }
    return walls;
}

}  // namespace tapizor::prepare
