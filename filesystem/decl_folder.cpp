// Follows framework/DeclManager.cpp, idDeclManagerLocal::RegisterDeclFolder:
// the names of materials/*.mtr over the whole search (no sub-folder of
// materials/), each loaded once, in the order of its sorted list, from the
// first place of the search that has it.
#include "ascii.h"
#include "file_system.h"
#include "textures.h"

namespace tapizor::filesystem {
namespace {

constexpr std::string_view MaterialsPrefix = "materials/";

// The name of an entry the game reads as a material file: directly in
// materials/, ending in .mtr, both in any case. The file's name in lower
// case, or empty.
std::string MaterialFileName(const std::string& entry) {
    const std::string lower = LowerAsciiText(entry);
    if (!lower.starts_with(MaterialsPrefix) || !lower.ends_with(".mtr")) return std::string();
    const std::string name = lower.substr(MaterialsPrefix.size());
    if (name.size() <= 4 || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return std::string();
    return name;
}

}  // namespace

void RegisterDeclFolder(GameFiles& game, const std::function<bool(std::string_view start)>& skip) {
    for (std::size_t f = 0; f < game.folders.size(); ++f) {
        // A folder's loose files before its paks.
        const PathString& materials = game.folders[f].materials;
        FolderListing listing;
        if (ListFolder(materials, "*.mtr", false, listing).ok())
            for (const PathString& name : listing.files) {
                if (std::string start;
                    ReadFileStart(materials + name, 256, start).ok() && skip && skip(start))
                    continue;
                game.materials[LowerAsciiText(PathBytes(name))].push_back(
                    {nullptr, nullptr, materials + name, f});
            }
        for (const std::unique_ptr<Pak>& pak : game.paks) {
            if (pak->folder != f) continue;
            for (const archive::Entry& entry : pak->zip.Entries()) {
                const std::string file = MaterialFileName(entry.name);
                if (file.empty()) continue;
                // Its name becomes a file's: only a plain one (no ':', which
                // Windows reads as a stream, no byte that is not printable).
                if (const std::string why = archive::UnsafeName(entry.name); !why.empty()) {
                    game.problems.push_back(entry.name + " in " + pak->shown + ": refused: " + why);
                    game.ok = false;
                    continue;
                }
                game.materials[file].push_back({pak.get(), &entry, {}, f});
            }
        }
    }
}

}  // namespace tapizor::filesystem
