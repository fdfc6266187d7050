// Follows framework/FileSystem.cpp, idFileSystemLocal::ReadFile: a file's
// whole content from the place the search found it in, loose or in a pak.
#include <memory>

#include "file_system.h"

namespace tapizor::filesystem {

// `why` is written only on failure; a loose file's reason is the message of its read status.
std::optional<std::string> ReadSource(const Source& source, std::uint64_t limit, std::string& why) {
    std::string text;
    if (source.pak) {
        if (!source.pak->zip.ReadWhole(*source.entry, limit, text, why)) return std::nullopt;
        return text;
    }
    if (const Status read = ReadWholeFile(source.loose, limit, text); !read.ok()) {
        why = read.message();
        return std::nullopt;
    }
    return text;
}

// Compares piece by piece, so neither file is held whole in memory; a file that cannot be opened
// or read counts as different.
bool SameContent(const PathString& path, const Source& source) {
    std::unique_ptr<InputFile> file;
    if (!InputFile::Open(path, file).ok()) return false;
    std::uint64_t at = 0;
    std::string mine;
    // Pieces must come in file order without gaps: each is compared with the bytes of `path` at
    // `at`, which moves on only after a match.
    const auto matches = [&](const char* data, std::size_t n) {
        mine.resize(n);
        if (file->ReadAt(at, mine.data(), n) != static_cast<std::int64_t>(n) ||
            mine.compare(0, n, data, n) != 0)
            return false;
        at += n;
        return true;
    };
    if (source.pak) {
        if (file->Size() != source.entry->size) return false;
        std::string why;
        // Matching pieces alone could leave a tail of `path` uncompared, hence the test of `at`.
        return source.pak->zip.Extract(*source.entry, matches, why) && at == file->Size();
    }
    std::unique_ptr<InputFile> other;
    if (!InputFile::Open(source.loose, other).ok() || other->Size() != file->Size()) return false;
    std::string theirs(1u << 18, '\0');
    // 600 KiB takes reads of 256, 256 and 88 KiB if each is filled; two empty files skip the loop
    // and are equal.
    while (at < file->Size()) {
        const std::int64_t n = other->ReadAt(at, theirs.data(), theirs.size());
        if (n <= 0 || !matches(theirs.data(), static_cast<std::size_t>(n))) return false;
    }
    return true;
}

}  // namespace tapizor::filesystem
