#include "put_back.h"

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
    int who = -1;  // the original (Original) or the picture (BytesOf) it holds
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
        byStamp_.emplace(file.stamp, x);
        if (picture)
            bySize_.emplace(file.stamp.size, x);
        else
            byTime_.emplace(std::make_pair(file.stamp.size, file.stamp.modified), x);
    }

    // What lies under `place`: a file of the note by its stamp (its own
    // original first), else a picture by size and CRC-32, else unknown.
    void Identify(Place& place) {
        FileStamp stamp;
        if (!StampOf(place.path, stamp).ok()) {
            place.held = PathExists(place.path) ? Held::Unknown : Held::Nothing;
            return;
        }
        // Of a picture's size: its identity too (an open on Windows), which
        // alone tells the picture from a copy of it there; textures are
        // noted without it.
        FileStamp full = stamp;
        if (stamp.inode == 0 && bySize_.count(stamp.size) && !StampOf(place.path, full, true).ok())
            full = stamp;
        for (const FileStamp* looked : {&stamp, &full}) {
            const auto [from, to] = byStamp_.equal_range(*looked);
            for (auto it = from; it != to; ++it) {
                // A picture only by its identity: without it, a copy of a
                // picture has the picture's stamp, and its bytes tell it below.
                if (IsPicture(it->second) != (looked == &full) ||
                    (IsPicture(it->second) && looked->inode == 0))
                    continue;
                if (place.who < 0 || places_[home_[it->second]].path == place.path) {
                    place.held = Held::Original;
                    place.who = it->second;
                }
            }
        }
        if (place.held == Held::Original) return;
        // A texture moved to another disk is a new file there, with its
        // size and last change kept: told by those.
        const auto [early, late] = byTime_.equal_range({stamp.size, stamp.modified});
        for (auto it = early; it != late; ++it) {
            if (place.who < 0 || places_[home_[it->second]].path == place.path) {
                place.held = Held::Original;
                place.who = it->second;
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
        for (int i = 0; i < static_cast<int>(places_.size()); ++i) {
            const Place& place = places_[i];
            if (place.held != Held::Original) continue;
            const int x = place.who;
            if (where_[x] < 0 || i == home_[x]) where_[x] = i;
        }
        std::set<int> textureHomes, taken;
        for (int x = pictures_; x < static_cast<int>(originals_.size()); ++x) {
            textureHomes.insert(home_[x]);
            if (where_[x] >= 0 && where_[x] != home_[x]) taken.insert(home_[x]);
        }
        for (int p = 0; p < pictures_; ++p) {
            const Place& home = places_[home_[p]];
            if (home.who == p && home.held != Held::Unknown) where_[p] = home_[p];
            if (where_[p] >= 0) continue;
            for (int i = 0; i < static_cast<int>(places_.size()); ++i) {
                if (places_[i].held != Held::BytesOf || places_[i].who != p) continue;
                if (!textureHomes.count(i) || taken.count(i)) {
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
            where_[x] = home;
        } else if (there.held == Held::Original && there.who != x && where_[there.who] == home) {
            if (!ExchangeOrRename(here.path, there.path, result_.failures).ok()) return false;
            where_[there.who] = at;
            std::swap(here.held, there.held);
            std::swap(here.who, there.who);
            where_[x] = home;
        } else if (there.who == x) {
            where_[x] = home;  // its bytes lie at home already: the other is a copy
            return false;
        } else if (IsPicture(x) && there.held != Held::Unknown && IsPicture(there.who) &&
                   where_[there.who] == home_[there.who] && home_[there.who] != home &&
                   SameBytes(there.path, places_[home_[there.who]].path)) {
            // A copy of another picture, whole at home, under this one's name.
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
    std::map<PathString, int> index_;
    struct StampOrder {
        bool operator()(const FileStamp& a, const FileStamp& b) const {
            return std::tie(a.size, a.modified, a.device, a.inode) <
                   std::tie(b.size, b.modified, b.device, b.inode);
        }
    };
    std::multimap<FileStamp, int, StampOrder> byStamp_;
    std::multimap<std::uint64_t, int> bySize_;                           // pictures
    std::multimap<std::pair<std::uint64_t, std::int64_t>, int> byTime_;  // textures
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
