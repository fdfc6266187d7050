// Gathers the files of a folder tree that match a mask.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "file_ops.h"

namespace tapizor {

// An ordered list of full paths, kept packed: each folder's path once and
// each file's name once in one shared buffer, so that a path costs its
// name's bytes rather than an allocation of its own (a walk of 100,000
// textures keeps a few MiB, not one block per file). A path is put together
// when asked for.
class PathList {
public:
    using NameView = std::basic_string_view<PathString::value_type>;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The full path of entry `i`: its folder followed by its name.
    PathString operator[](std::size_t i) const;
    void clear();

    // Files added next lie in `folder` (which ends with a separator).
    void StartFolder(const PathString& folder);
    // Appends the file `name` of the folder started last.
    void Add(NameView name);

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = PathString;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = PathString;
        Iterator(const PathList* list, std::size_t i) : list_(list), i_(i) {}
        PathString operator*() const { return (*list_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        Iterator operator++(int) { return Iterator(list_, i_++); }
        bool operator==(const Iterator& other) const { return i_ == other.i_; }

    private:
        const PathList* list_;
        std::size_t i_;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

private:
    struct Span {
        std::size_t offset, length;  // in text_
    };
    struct Entry {
        std::size_t folder;  // index in folders_
        Span name;
    };
    PathString text_;  // every folder path and every name, back to back
    std::vector<Span> folders_;
    std::vector<Entry> entries_;
};

// The list CollectFiles appends to; the run empties it after each use.
extern PathList FoundFiles;

// A folder the walk could not read, and why.
struct UnreadFolder {
    PathString folder;
    Status why;
};

// Appends folder + name for every file in `folder` matching `mask`, after
// those of its sub-folders (at any depth when `recurse`), in the order the
// file system lists them. `folder` ends with a separator. A folder that
// cannot be read adds nothing, and is added to `unread` when given (the
// window's run tells nothing of it; tapizor-prepare names it).
void CollectFiles(const PathString& folder, const std::string& mask, bool recurse,
                  std::vector<UnreadFolder>* unread = nullptr);

// What CollectFiles would append for each of `folders` in turn, as a list of
// the caller's own (FoundFiles untouched).
PathList CollectedFiles(const std::vector<PathString>& folders, const std::string& mask,
                        bool recurse, std::vector<UnreadFolder>* unread = nullptr);

}  // namespace tapizor
