#include "put_back.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "file_content.h"
#include "replace_textures.h"

namespace tapizor {
namespace {

enum class Held { Nothing, Original, BytesOf, Unknown };

// A name the note knows, and what lies under it now.
struct Place {
    PathString path;
    Held held = Held::Nothing;
    int who = -1;   // the original (Original) or the picture (BytesOf) it holds
    int score = 0;  // Original: 2 by its identity, 1 by its size and last change
};

Status Move(const PathString& from, const PathString& to,
            std::vector<PutBackResult::Failure>& failures) {
    const Status moved = RenameFile(from, to);
    if (!moved.ok())
        failures.push_back({"cannot move " + PathBytes(from) + " to " + PathBytes(to), moved});
    return moved;
}

class Putter {
public:
    Putter(const PathString& base, const RunNote& note) {
        for (const NotedFile& file : note.pictures) Add(base, file, true);
        pictures_ = static_cast<int>(originals_.size());
        for (const NotedFile& file : note.textures) Add(base, file, false);
    }

    PutBackResult Run() {
        for (Place& place : places_) Identify(place);
        Locate();
        for (bool changed = true; changed;) {
            changed = false;
            for (int x = 0; x < static_cast<int>(originals_.size()); ++x) changed |= Home(x);
        }
        for (int i = 0; i < static_cast<int>(places_.size()); ++i)
            if (places_[i].held == Held::BytesOf && where_[places_[i].who] != i &&
                textureHomes_.count(i))
                result_.copies.push_back(places_[i].path);
        for (int p = 0; p < pictures_; ++p)
            if (where_[p] != home_[p])
                result_.away.push_back({places_[home_[p]].path,
                                        where_[p] < 0 ? PathString() : places_[where_[p]].path});
        return std::move(result_);
    }

private:
    bool IsPicture(int x) const { return x < pictures_; }

    int PlaceOf(const PathString& path) {
        const auto [it, added] = index_.emplace(path, static_cast<int>(places_.size()));
        if (added) places_.push_back({path});
        return it->second;
    }

    void Add(const PathString& base, const NotedFile& file, bool picture) {
        const PathString path = FullPath(base, file.name);
        const int x = static_cast<int>(originals_.size());
        originals_.push_back(file);
        home_.push_back(PlaceOf(path));
        where_.push_back(-1);
        PlaceOf(path + Path(SwapSuffix).native());  // where a killed swap leaves it
        byKey_.emplace(std::make_pair(file.stamp.size, file.stamp.modified), x);
        if (picture)
            bySize_.emplace(file.stamp.size, x);
        else
            textureHomes_.insert(home_[x]);
    }

    // What lies under `place`: a file of the note by its stamp (its own
    // original first), else a picture by size and CRC-32, else unknown.
    void Identify(Place& place) {
        FileStamp stamp;
        if (!StampOf(place.path, stamp).ok()) {
            place.held = PathExists(place.path) ? Held::Unknown : Held::Nothing;
            return;
        }
        const auto [from, to] = byKey_.equal_range({stamp.size, stamp.modified});
        // Where the note holds a file of this size and last change with its
        // identity (a picture, a texture of a picture's size or of another
        // texture's stamp), this one's identity too: an open on Windows.
        if (stamp.inode == 0 &&
            std::any_of(from, to,
                        [&](const auto& c) { return originals_[c.second].stamp.inode != 0; }) &&
            !StampOf(place.path, stamp, true).ok())
            stamp.inode = stamp.device = 0;
        // The files of the note with this size and last change: one of the
        // same identity first; else a texture, which a move to another disk
        // and back makes a new file with its size and last change kept; its
        // own name first among equals. A picture only by its identity: a copy
        // has its size and, on Windows, its last change, and its bytes tell
        // it below.
        int best = 0;
        for (auto it = from; it != to; ++it) {
            const FileStamp& noted = originals_[it->second].stamp;
            // A texture that held a copy of a picture takes a copy in every
            // method, never moves: it is only ever under its own name (a file
            // made later under its freed inode has its size and stamp, where
            // a copy keeps the picture's last change and the file system no
            // birth time: Windows' FAT, Wine).
            if (originals_[it->second].copy && places_[home_[it->second]].path != place.path)
                continue;
            const bool same = noted.inode != 0 && noted.inode == stamp.inode &&
                              noted.device == stamp.device && noted.born == stamp.born;
            const int score = same ? 2 : IsPicture(it->second) ? 0 : 1;
            if (score == 0) continue;
            if (score > best || (score == best && places_[home_[it->second]].path == place.path)) {
                best = score;
                place.held = Held::Original;
                place.who = it->second;
                place.score = score;
            }
        }
        if (place.held == Held::Original) return;
        place.held = Held::Unknown;
        auto [first, last] = bySize_.equal_range(stamp.size);
        if (first == last) return;
        const std::optional<std::uint32_t> crc = Crc32OfFile(place.path);
        for (; crc && first != last; ++first) {
            if (originals_[first->second].crc == *crc) {
                place.held = Held::BytesOf;
                place.who = first->second;
                return;
            }
        }
    }

    // Where each original lies: at home when its home holds it (or a
    // picture's bytes), else where its stamp is; a picture's bytes alone
    // count outside its home only where no copy can have put them: a
    // picture's name, a temporary, or a texture's name whose own texture
    // lies elsewhere (so the two were swapped, not copied).
    void Locate() {
        // The best told first (by its identity), its home first among equals:
        // a move to another disk killed before it removed its source leaves
        // the file twice, the source by its identity, the copy by its stamp.
        for (int i = 0; i < static_cast<int>(places_.size()); ++i) {
            const Place& place = places_[i];
            if (place.held != Held::Original) continue;
            const int x = place.who;
            const int best = where_[x] < 0 ? -1 : places_[where_[x]].score;
            if (place.score > best || (place.score == best && i == home_[x])) where_[x] = i;
        }
        std::set<int> taken;  // texture homes whose texture lies elsewhere
        for (int x = pictures_; x < static_cast<int>(originals_.size()); ++x)
            if (where_[x] >= 0 && where_[x] != home_[x]) taken.insert(home_[x]);
        for (int p = 0; p < pictures_; ++p) {
            const Place& home = places_[home_[p]];
            if (home.who == p && home.held != Held::Unknown) where_[p] = home_[p];
            if (where_[p] >= 0) continue;
            for (int i = 0; i < static_cast<int>(places_.size()); ++i) {
                if (places_[i].held != Held::BytesOf || places_[i].who != p) continue;
                if (!textureHomes_.count(i) || taken.count(i)) {
                    where_[p] = i;
                    break;
                }
            }
        }
    }

    // Moves original `x` one step nearer home; true if something moved.
    bool Home(int x) {
        const int at = where_[x], home = home_[x];
        if (at < 0 || at == home) return false;
        Place& there = places_[home];
        Place& here = places_[at];
        if (there.held == Held::Nothing) {
            if (!Move(here.path, there.path, result_.failures).ok()) return false;
            std::swap(here.held, there.held);
            std::swap(here.who, there.who);
            std::swap(here.score, there.score);
            where_[x] = home;
        } else if (there.held == Held::Original && there.who != x && where_[there.who] == home) {
            if (!ExchangeOrRename(here.path, there.path, result_.failures).ok()) return false;
            where_[there.who] = at;
            std::swap(here.held, there.held);
            std::swap(here.who, there.who);
            std::swap(here.score, there.score);
            where_[x] = home;
        } else if (there.who == x) {
            where_[x] = home;  // its bytes lie at home already: the other is a copy
            return false;
        } else if (there.held != Held::Unknown && where_[there.who] >= 0 &&
                   where_[there.who] != home &&
                   SameBytes(there.path, places_[where_[there.who]].path)) {
            // A copy, under this file's name, of a file of the note that lies
            // whole elsewhere: of another picture (a copy a swap put there),
            // or what a move to another disk killed before it removed its
            // source left twice.
            if (!DeleteFile(there.path).ok() || PathExists(there.path)) return false;
            there.held = Held::Nothing;
            there.who = -1;
            return true;
        } else {
            return false;  // something the note does not know: never replaced
        }
        ++(IsPicture(x) ? result_.pictures : result_.textures);
        return true;
    }

    std::vector<NotedFile> originals_;
    int pictures_ = 0;
    std::vector<int> home_, where_;  // indexes into places_, per original
    std::vector<Place> places_;
    std::set<int> textureHomes_;  // the places that are textures' own names
    std::map<PathString, int> index_;
    std::multimap<std::pair<std::uint64_t, std::int64_t>, int> byKey_;  // size, last change
    std::multimap<std::uint64_t, int> bySize_;                          // the pictures
    PutBackResult result_;
};

}  // namespace

Status ExchangeOrRename(const PathString& a, const PathString& b,
                        std::vector<PutBackResult::Failure>& failures) {
    if (ExchangeFiles(a, b).ok()) return Status::Ok();
    const PathString tmp = b + Path(SwapSuffix).native();
    if (const Status aside = Move(b, tmp, failures); !aside.ok()) return aside;
    if (const Status placed = Move(a, b, failures); !placed.ok()) {
        (void)Move(tmp, b, failures);  // back under its own name; a failure is said
        return placed;
    }
    return Move(tmp, a, failures);
}

PutBackResult PutBack(const PathString& base, const RunNote& note) {
    return Putter(base, note).Run();
}

}  // namespace tapizor
