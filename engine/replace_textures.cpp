#include "replace_textures.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collect_files.h"
#include "file_content.h"
#include "folders.h"
#include "game.h"
#include "put_back.h"
#include "run_note.h"

namespace tapizor {
namespace {

constexpr const char* LineBreak = "\r\n";
constexpr const char* SupportAddress = "tapizor.support@example.org";

constexpr const char* ImportantNote =
    "IMPORTANT NOTE: make sure you have tapizor's autoexec.cfg file in your DOOM3\\BASE folder, "
    "wait for this program to finish, then start DOOM3, and enjoy :) any problems? email: ";
constexpr const char* OptionsTip =
    "You can change the way your pictures look like while playing DOOM3 by activating / "
    "deactivating options in DOOM3's OPTIONS--SYSTEM--ADVANCED OPTIONS screen";
constexpr const char* PleaseWait = "processing... please wait";
constexpr const char* NoPictures =
    "no source images found, please restart application and follow the steps";
constexpr const char* NoTextures =
    "no destination textures found, please restart application and follow the steps";
constexpr const char* AllProcessed = "all files processed";
constexpr const char* ClickOk = "all files processed, click OK to close tapizor";

void Append(RunHost& host, const std::string& text) { host.SetCaption(host.Caption() + text); }

// Takes what CollectFiles gathered under `folders` out of FoundFiles.
PathList Collect(const std::vector<PathString>& folders) {
    for (const PathString& folder : folders) CollectFiles(folder, FileMask, true);
    PathList found = std::move(FoundFiles);
    FoundFiles.clear();
    return found;
}

bool IsSpecial(const PathString& texture) { return IsSpecialMap(PathBytes(texture)); }

PathString SwapTemporary(const PathString& texture) {
    PathString tmp = texture;
    return tmp.append(SwapSuffix, SwapSuffix + std::char_traits<char>::length(SwapSuffix));
}

// A texture refused for want of rights: one box saying so (after the
// failure's own words), and the run ends, since every other texture would
// be refused alike, a box each. On the first texture nothing was changed.
constexpr const char* NothingChanged =
    ". No texture was changed: the system does not let tapizor change these files.";
constexpr const char* StoppedThere =
    ". The run stopped there, the textures after it left as they are: the system does not let "
    "tapizor change these files.";
#ifdef _WIN32
constexpr const char* RightsAdvice =
    " Where the game lies under Program Files, only an administrator may change it: close "
    "tapizor, right-click tapizor.exe, choose Run as administrator, and press the button again.";
#else
constexpr const char* RightsAdvice =
    " Give yourself write access to the folders tapizor and textures, or put tapizor in a base "
    "folder of your own (step 1 of tapizor-guide.txt), and start it again.";
#endif

// Where one texture's failures go: to the host at once, or held until it
// is known whether the system refused the texture for want of rights.
// Messages name paths as bytes; they are formed only when something failed.
class Failures {
public:
    Failures(RunHost& host, bool hold) : host_(host), hold_(hold) {}
    void Show(const std::string& text, const Status& why) {
        if (hold_)
            held_.push_back(text);
        else
            host_.ShowMessage(text);
        if (denied_.empty() && why.Is(Status::Code::Denied)) denied_ = text + ": " + why.message();
    }
    // The first failure the system refused for want of rights, with its
    // words; empty if none.
    const std::string& Denied() const { return denied_; }
    void ShowHeld() {
        for (const std::string& text : held_) host_.ShowMessage(text);
        held_.clear();
    }

private:
    RunHost& host_;
    bool hold_;
    std::vector<std::string> held_;
    std::string denied_;
};

// One rename, its failure shown.
Status Move(Failures& failures, const PathString& from, const PathString& to) {
    const Status moved = RenameFile(from, to);
    if (!moved.ok())
        failures.Show("cannot move " + PathBytes(from) + " to " + PathBytes(to), moved);
    return moved;
}

// True if `status` is a refusal for want of rights that holds for the
// whole folder of `file` (or of `other`), not that file's alone.
bool FolderRefused(const Status& status, const PathString& file, const PathString& other = {}) {
    return status.Is(Status::Code::Denied) &&
           (RefusesNewFiles(FolderOf(file)) ||
            (!other.empty() && RefusesNewFiles(FolderOf(other))));
}

// Replaces one texture. True if the system refused it for want of rights
// in its folder (or the picture's) and nothing of it changed: for a delete
// or a copy, that folder refuses new files too (so the copy could not be
// written beside it, nor in place); for the swap, a rename was refused
// and the texture is under its own name.
// A texture that holds a copy of a picture (an earlier copy run's) takes a
// copy in the swap too: swapped, the copy would lie in the picture folder
// under another picture's name. It is a copy of the picture itself, from
// the wall this run's swap put it on (`moved`, empty while it is at home):
// its name may hold a texture by then. `moved` gets the texture's name when
// this swap puts the picture there.
bool ReplaceOne(RunHost& host, Failures& failures, const PathString& src, const PathString& dst,
                bool holdsACopy, PathString& moved) {
    if (IsSpecial(dst)) {
        const Status deleted = DeleteFile(dst);
        if (deleted.ok()) return false;
        failures.Show("cannot delete " + PathBytes(dst), deleted);
        return FolderRefused(deleted, dst);
    }
    if (host.Checked() || holdsACopy) {
        const PathString& from = !host.Checked() && !moved.empty() ? moved : src;
        const Status copied = CopyFile(from, dst);
        if (copied.ok()) return false;
        failures.Show("cannot copy " + PathBytes(from) + " to " + PathBytes(dst), copied);
        return FolderRefused(copied, dst);
    }
    const bool atHome = moved.empty();
    const PathString tmp = SwapTemporary(dst);
    // Where the system can, one exchange of the two names does what the
    // three renames do, in half the time and never without the texture. A
    // stale temporary must still refuse the swap, so it is looked for first.
    if (!PathExists(tmp) && ExchangeFiles(src, dst).ok()) {
        if (atHome) moved = dst;
        return false;
    }
    // Three renames, each tried whatever became of the one before. A rename
    // never replaces, so a stale temporary makes all three refuse and the
    // pair stays as it was.
    const Status aside = Move(failures, dst, tmp);
    const Status placed = Move(failures, src, dst);
    // The picture could not take the texture's place: the texture goes back
    // to its own name, whole, rather than being left under the temporary.
    if (aside.ok() && !placed.ok()) {
        const bool back = Move(failures, tmp, dst).ok();
        return back && FolderRefused(placed, src, dst);
    }
    if (atHome && aside.ok() && placed.ok()) moved = dst;
    (void)Move(failures, tmp, src);  // its failure is shown, and the run goes on
    return FolderRefused(aside, dst);
}

// Puts right what a killed run left in the two trees, before the textures
// are counted: a texture left under its swap temporary goes back to its own
// name when that is free (beside its texture, a temporary stays: the swap
// then refuses that pair), and the hidden temporaries of copies and moves
// whose writer is gone are removed.
void CleanUp(RunHost& host, const std::vector<PathString>& pictures,
             const std::vector<PathString>& textures) {
    const std::string hidden = std::string(CopyTemporaryPrefix) + "*;" + MoveTemporaryPrefix + "*";
    const PathList inPictures = CollectedFiles(pictures, hidden, true);
    const PathList inTextures = CollectedFiles(textures, hidden + ";*.tga" + SwapSuffix, true);
    std::vector<PathString> found(inPictures.begin(), inPictures.end());
    found.insert(found.end(), inTextures.begin(), inTextures.end());
    const std::size_t suffix = std::char_traits<char>::length(SwapSuffix);
    for (const PathString& path : found) {
        const std::string text = PathBytes(path);
        const std::string name = text.substr(text.find_last_of("/\\") + 1);
        if (name.starts_with(CopyTemporaryPrefix) || name.starts_with(MoveTemporaryPrefix)) {
            (void)RemoveLeftover(path);           // refused only while its writer still runs
        } else if (text.ends_with(SwapSuffix)) {  // the mask ignores case; the suffix does not
            const PathString texture = path.substr(0, path.size() - suffix);
            Failures failures(host, false);
            if (!PathExists(texture)) (void)Move(failures, path, texture);  // shown when it fails
        }
    }
}

// One folder of each pair lying in the other would mix pictures and
// textures during the run: the message naming them, or empty.
std::string Overlap(const std::vector<PathString>& pictures,
                    const std::vector<PathString>& textures) {
    const std::optional<FolderOverlap> o = FindOverlap(pictures, textures);
    if (!o) return std::string();
    const PathString& inner = o->pictureInside ? o->picture : o->texture;
    const PathString& outer = o->pictureInside ? o->texture : o->picture;
    return "the picture folder and the texture folder must be two separate folders, but " +
           PathBytes(inner) +
           (o->pictureInside && o->textureInside ? " is the same folder as " : " lies inside ") +
           PathBytes(outer) + ": nothing was changed";
}

// Puts back what the runs of the note in the picture folder left swapped,
// each refused move shown. False, the run to end, if one of the player's
// pictures is still away from home: the run would take it for a texture.
bool PutBackEarlierRuns(RunHost& host, const PathString& pictures,
                        std::vector<PathString>& copies) {
    const std::optional<RunNote> note = ReadNote(pictures);
    if (!note) return true;
    PutBackResult back = PutBack(BaseFolder.native(), *note);
    copies = std::move(back.copies);
    std::vector<std::string> shown;
    for (const PutBackResult::Failure& failure : back.failures) {
        host.ShowMessage(failure.text);
        shown.push_back(failure.text);
    }
    bool home = true;
    for (const PutBackResult::Away& away : back.away) {
        if (away.at.empty()) continue;  // found nowhere: the player took it away
        home = false;
        const std::string text =
            "cannot move " + PathBytes(away.at) + " to " + PathBytes(away.home);
        if (std::find(shown.begin(), shown.end(), text) == shown.end()) host.ShowMessage(text);
    }
    return home;
}

// The note of this run, of the pictures and textures as they lie before its
// first move. A picture's CRC-32 is taken over from the earlier note where
// its stamp is unchanged; a texture changed since that note is looked at
// for a copy of a picture only where its size is a picture's.
RunNote NoteOfThisRun(const PathString& pictures, const PathList& images, const PathList& textures,
                      const std::vector<PathString>& known, std::vector<char>& copies) {
    const std::set<PathString> knownCopies(known.begin(), known.end());
    const PathString base = BaseFolder.native();
    const std::optional<RunNote> before = ReadNote(pictures);
    std::map<std::string, const NotedFile*> earlier;
    if (before) {
        for (const NotedFile& file : before->pictures) earlier.emplace("p" + file.name, &file);
        for (const NotedFile& file : before->textures) earlier.emplace("t" + file.name, &file);
    }
    RunNote note;
    // The pictures by size: a texture is a copy only of a picture whose
    // bytes lie at home now, so that it may be copied over.
    std::multimap<std::uint64_t, std::uint32_t> sizes;
    for (const PathString& path : images) {
        NotedFile file{RelativeName(base, path), {}, 0, false};
        if (!StampOf(path, file.stamp, true).ok()) continue;
        const auto it = earlier.find("p" + file.name);
        if (it != earlier.end() && it->second->stamp == file.stamp) {
            file.crc = it->second->crc;
        } else if (const std::optional<std::uint32_t> crc = Crc32OfFile(path)) {
            file.crc = *crc;
        } else {
            continue;
        }
        sizes.emplace(file.stamp.size, file.crc);
        note.pictures.push_back(std::move(file));
    }
    copies.assign(textures.size(), 0);
    // Without its identity (Windows), a texture is told by its size and last
    // change; where another file of the note has the same, by its identity
    // too: a copy keeps the picture's last change there, and files written in
    // one moment share theirs.
    std::vector<FileStamp> stamps(textures.size());
    std::map<std::pair<std::uint64_t, std::int64_t>, int> keys;
    for (const NotedFile& picture : note.pictures)
        ++keys[{picture.stamp.size, picture.stamp.modified}];
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (!IsSpecial(textures[i]) && StampOf(textures[i], stamps[i]).ok())
            ++keys[{stamps[i].size, stamps[i].modified}];
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const PathString path = textures[i];
        if (IsSpecial(path)) continue;
        NotedFile file{RelativeName(base, path), stamps[i], 0, false};
        if (file.stamp == FileStamp{}) continue;  // no stamp: not there
        if (file.stamp.inode == 0 &&
            (sizes.count(file.stamp.size) || keys[{file.stamp.size, file.stamp.modified}] > 1) &&
            !StampOf(path, file.stamp, true).ok())
            continue;
        const auto it = earlier.find("t" + file.name);
        if (knownCopies.count(path)) {
            file.copy = true;  // of a picture as it was: no picture of the player's now
        } else if (it != earlier.end() && it->second->stamp == file.stamp) {
            file.copy = it->second->copy;
        } else if (it != earlier.end() && sizes.count(file.stamp.size)) {
            const std::optional<std::uint32_t> crc = Crc32OfFile(path);
            const auto [from, to] = sizes.equal_range(file.stamp.size);
            file.copy =
                crc && std::any_of(from, to, [&](const auto& p) { return p.second == *crc; });
        }
        copies[i] = file.copy;
        note.textures.push_back(std::move(file));
    }
    return note;
}

}  // namespace

void ReplaceAllTextures(RunHost& host, std::optional<std::uint64_t> seed) {
    std::mt19937_64 random(seed.value_or(static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count())));
    host.Hide();
    host.SetCaption(std::string(ImportantNote) + SupportAddress + LineBreak + LineBreak);
    Append(host, std::string(OptionsTip) + LineBreak + LineBreak);
    Append(host, std::string(PleaseWait) + LineBreak);
    host.ProcessMessages();

    const std::vector<PathString> pictureFolders = PictureFolders();
    const std::vector<PathString> textureFolders = TextureFolders();
    if (const std::string overlap = Overlap(pictureFolders, textureFolders); !overlap.empty()) {
        host.ShowMessage(overlap);
        host.Terminate();
        return;
    }

    std::vector<PathString> knownCopies;
    if (!pictureFolders.empty() && !PutBackEarlierRuns(host, pictureFolders.front(), knownCopies)) {
        host.Terminate();
        return;
    }

    FoundFiles.clear();
    const PathList SourceImages = Collect(pictureFolders);
    Append(host,
           "using " + std::to_string(SourceImages.size()) + " files as source images" + LineBreak);
    host.ProcessMessages();
    if (SourceImages.empty()) {
        host.ShowMessage(NoPictures);
        host.Terminate();
        return;
    }

    CleanUp(host, pictureFolders, textureFolders);
    const PathList DestinationTextures = Collect(textureFolders);
    const std::string total = std::to_string(DestinationTextures.size());
    Append(host, "using " + total + " files as destination textures (these will appear in doom3)" +
                     LineBreak);
    host.ProcessMessages();
    if (DestinationTextures.empty()) {
        host.ShowMessage(NoTextures);
        host.Terminate();
        return;
    }

    // Written whole before the first move, so that a later run and --undo
    // can tell every file of this one. Where it cannot be written, the run
    // goes on: the earlier note still tells every picture by its stamp.
    std::vector<char> copies;
    const RunNote note = NoteOfThisRun(pictureFolders.front(), SourceImages, DestinationTextures,
                                       knownCopies, copies);
    (void)WriteNote(pictureFolders.front(), note);

    const std::string snapshot = host.Caption() + LineBreak;
    std::string status;  // reused: the progress line is rewritten per texture
    std::uniform_int_distribution<std::size_t> pick(0, SourceImages.size() - 1);
    std::vector<PathString> moved(SourceImages.size());  // where each picture went
    for (std::size_t i = 0; i < DestinationTextures.size(); ++i) {
        // Drawn for every texture, deleted ones too.
        Failures failures(host, true);
        const std::size_t r = pick(random);
        if (ReplaceOne(host, failures, SourceImages[r], DestinationTextures[i], copies[i],
                       moved[r])) {
            host.ShowMessage(failures.Denied() + (i == 0 ? NothingChanged : StoppedThere) +
                             RightsAdvice);
            host.Terminate();
            return;
        }
        failures.ShowHeld();
        status.assign(snapshot).append(std::to_string(i + 1)).append(" of ").append(total);
        host.SetCaption(status.append(" files processed"));
        host.ProcessMessages();
        if (host.Terminated()) return;
    }
    host.SetCaption(snapshot + AllProcessed);
    host.ProcessMessages();
    host.ShowMessage(ClickOk);
    host.Terminate();
}

}  // namespace tapizor
