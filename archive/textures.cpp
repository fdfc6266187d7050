/*
 * Picks the covered textures out of an opened zip and writes them below a target folder, one entry
 * at a time. ExtractTextures filters the entries with IsWanted and the optional name set, wraps
 * each one with FromPak and hands the list to WriteTextures, which knows nothing of zips and reads
 * through each source's callback. WriteTextures checks a name with UnsafeName before any path is
 * built from it, then walks its folders, then streams the content into a new file. One report
 * gathers the counts; lack of rights or a full disk ends the loop early, while other failures cost
 * just their own entry.
 */
#include "textures.h"

#include <algorithm>
#include <set>
#include <vector>

#include "game.h"
#include "zip.h"

namespace tapizor::archive {
namespace {

constexpr std::string_view Prefix = "textures/";

// Splits at every '/', keeping empty parts so UnsafeName can see them: "a//b" gives "a", "", "b",
// and "a/" gives "a", "". The views point into the caller's text, which must outlive them.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace

bool IsWanted(std::string_view stored) {
    std::string name(stored);
    // Works on a copy, so the entry keeps its stored name. A name with backslashes can thus be
    // wanted here and is later refused by UnsafeName with a message, not silently passed over.
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string_view view(name);
    if (!view.starts_with(Prefix)) return false;
    const std::string_view rest = view.substr(Prefix.size());
    const bool inFolder = std::any_of(
        std::begin(CoveredFolders), std::end(CoveredFolders), [&rest](std::string_view folder) {
            // The '/' test keeps "base_wallpaper/a.tga" from matching "base_wall", and the length
            // test asks for at least one character after the slash: "base_wall/" has 10
            // characters, not more than 9 + 1. Case must match here, unlike in the suffix test.
            return rest.size() > folder.size() + 1 && rest.starts_with(folder) &&
                   rest[folder.size()] == '/';
        });
    return inFolder && EndsWithNoCase(view, ".tga") && !IsSpecialMap(view);
}

std::string UnsafeName(std::string_view name) {
    if (name.find('\\') != std::string_view::npos) return "it has a backslash";
    if (name.starts_with("/")) return "it is an absolute path";
    if (name.find(':') != std::string_view::npos) return "it has a drive letter or a ':'";
    if (std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E;
        }))
        return "it has a character that is not printable ASCII";
    for (std::string_view part : Components(name)) {
        if (part == "..") return "it has a '..' component";
        if (part.empty() || part == ".") return "it has an empty or '.' component";
    }
    return std::string();
}

TextureSource FromPak(Zip& zip, const Entry& entry) {
    TextureSource source;
    source.name = entry.name;
    source.size = entry.size;
    source.unsupported = Zip::Unsupported(entry);
    // Holds references, not copies: the zip and its entry must stay alive and in place until the
    // source has been read.
    source.read = [&zip, &entry](const std::function<bool(const char*, std::size_t)>& sink,
                                 std::string& reason) { return zip.Extract(entry, sink, reason); };
    return source;
}

TexturesReport ExtractTextures(InputFile& pak, const PathString& into,
                               const std::set<std::string>* only,
                               const std::function<void(const std::string&)>& say,
                               const std::function<void(const TexturesReport&)>& progress) {
    TexturesReport report;
    Zip zip;
    if (!zip.Open(pak, report.error)) return report;
    std::vector<TextureSource> wanted;
    int left = 0;
    for (const Entry& entry : zip.Entries()) {
        if (!IsWanted(entry.name)) continue;
        // A null set asks for everything. The lookup is in lower case, so the set's names must be
        // too.
        if (only && !only->count(LowerAsciiText(entry.name)))
            ++left;
        else
            wanted.push_back(FromPak(zip, entry));
    }
    report = WriteTextures(wanted, into, say, progress);
    // Set after the call, since the assignment above replaces the whole report.
    report.left = left;
    return report;
}

TexturesReport WriteTextures(const std::vector<TextureSource>& wanted, const PathString& into,
                             const std::function<void(const std::string&)>& say,
                             const std::function<void(const TexturesReport&)>& progress) {
    TexturesReport report;
    report.wanted = static_cast<int>(wanted.size());
    // Returns before any folder is made.
    if (wanted.empty()) return report;
    if (const Status made = ForceFolders(Path(into)); !made.ok()) {
        report.folderError = made.message();
        report.folderDenied = made.Is(Status::Code::Denied);
        return report;
    }
    // Drops the closing separator, so that the path names a link itself and not the folder behind
    // it.
    if (KindOf(into.substr(0, into.size() - 1)) != EntryKind::Folder) {
        report.folderError = "it is a link, which is never followed";
        return report;
    }
    std::set<PathString> folders;  // made or checked: real folders, no links
    const auto fail = [&](const std::string& name, const std::string& why) {
        ++report.failed;
        say(name + ": " + why);
    };
    for (const TextureSource& entry : wanted) {
        const std::string& name = entry.name;
        if (std::string why = UnsafeName(name); !why.empty()) {
            fail(name, "refused: " + why);
            continue;
        }
        if (!entry.unsupported.empty()) {
            fail(name, entry.unsupported);
            continue;
        }
        // Below the textures folder, one folder at a time: each one must be a
        // real folder, never a link that could lead out of the tree.
        const std::vector<std::string_view> parts =
            Components(std::string_view(name).substr(Prefix.size()));
        PathString folder = into;
        std::string blocked;
        // Stops before the last part, the file name: "base_wall/sub/a.tga" checks base_wall, then
        // base_wall/sub.
        for (std::size_t i = 0; i + 1 < parts.size() && blocked.empty(); ++i) {
            folder += Path(std::string(parts[i])).native();
            if (!folders.count(folder)) {
                const EntryKind kind = KindOf(folder);
                if (kind == EntryKind::Missing) {
                    if (const Status made = ForceFolders(Path(folder)); !made.ok()) {
                        blocked =
                            "cannot make the folder " + PathBytes(folder) + ": " + made.message();
                        if (made.Is(Status::Code::Denied))
                            report.denied = "cannot make the folder " + PathBytes(folder) + ": " +
                                            made.message();
                    }
                } else if (kind != EntryKind::Folder) {
                    blocked = PathBytes(folder) +
                              " is in the way (not a folder, or a link, which is never followed)";
                }
                // Remembered only when usable, so later entries skip the check, while a blocked
                // folder is looked at again for each entry.
                if (blocked.empty()) folders.insert(folder);
            }
            folder += Path::preferred_separator;
        }
        // Counted without fail, as report.denied already carries the words.
        if (!report.denied.empty()) {
            ++report.failed;
            break;
        }
        if (!blocked.empty()) {
            fail(name, blocked);
            continue;
        }
        const PathString target = folder + Path(std::string(parts.back())).native();
        // Anything at the target counts as already there, whatever its kind.
        if (KindOf(target) != EntryKind::Missing) {
            ++report.already;
            report.placed.insert(LowerAsciiText(name));
            progress(report);
            continue;
        }
        std::unique_ptr<NewFile> out;
        Status written = NewFile::Create(folder, PrepareTemporaryPrefix, out);
        std::string reason;
        bool whole = false;
        if (written.ok()) {
            whole = entry.read(
                [&](const char* data, std::size_t n) {
                    // Keeps the write's status outside the callback: returning false stops the
                    // reading, and the status then tells a failed write from a failed read.
                    written = out->Write(data, n);
                    return written.ok();
                },
                reason);
            if (whole) written = out->Keep(target, false);
        }
        // Tested before the missing-file case below, because a refused Create also leaves no file,
        // yet must end the run.
        if (written.Is(Status::Code::Denied)) {
            ++report.failed;
            report.denied = "cannot write into " + PathBytes(folder) + ": " + written.message();
            break;
        }
        if (written.Is(Status::Code::DiskFull)) {
            fail(name, "the disk is full");
            report.diskFull = true;
            break;
        }
        if (!out) {
            fail(name, "cannot write into " + PathBytes(folder) + ": " + written.message());
        } else if (!whole && written.ok()) {
            fail(name, reason);
        } else if (written.Is(Status::Code::Exists)) {
            ++report.already;  // made meanwhile by someone else: theirs stays
            report.placed.insert(LowerAsciiText(name));
        } else if (!written.ok()) {
            fail(name, "cannot be written to " + PathBytes(target) + ": " + written.message());
        } else {
            ++report.written;
            report.placed.insert(LowerAsciiText(name));
            report.bytes += entry.size;
        }
        progress(report);
    }
    return report;
}

}  // namespace tapizor::archive
