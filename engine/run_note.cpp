#include "run_note.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "file_content.h"

namespace tapizor {
namespace {

constexpr std::string_view Heading = "tapizor note 1\n";
// A note past this is no note of ours: 100,000 textures take about 10 MB.
constexpr std::uint64_t MaxNote = 256u << 20;

// One entry a line: its kind, the numbers, and the name as its length and
// its bytes (a name on POSIX may hold any byte, a line end too).
void Put(std::string& out, char kind, const NotedFile& file) {
    char numbers[160];
    std::snprintf(numbers, sizeof numbers,
                  "%c %" PRIu64 " %" PRId64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %08x %d %zu ",
                  kind, file.stamp.size, file.stamp.modified, file.stamp.device, file.stamp.inode,
                  file.stamp.born, static_cast<unsigned>(file.crc), file.copy ? 1 : 0,
                  file.name.size());
    out.append(numbers).append(file.name).push_back('\n');
}

// Reads a number and the space after it from `text`.
template <typename Number>
bool Take(std::string_view& text, Number& out, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    if (error != std::errc() || end == text.data() || end == text.data() + text.size() ||
        *end != ' ')
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

// A name that stays inside the base folder: relative, no empty, "." or
// ".." part. The note is a file like any other, and may have been edited.
bool InsideName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
#ifdef _WIN32
    if (name.find(':') != std::string_view::npos) return false;
    constexpr std::string_view separators = "/\\";
#else
    constexpr std::string_view separators = "/";
#endif
    for (std::size_t at = 0;;) {
        const std::size_t end = name.find_first_of(separators, at);
        const std::string_view part = name.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        at = end + 1;
    }
}

}  // namespace

std::string NoteText(const RunNote& note) {
    std::string out(Heading);
    for (const NotedFile& file : note.pictures) Put(out, 'p', file);
    for (const NotedFile& file : note.textures) Put(out, 't', file);
    char end[32];
    std::snprintf(end, sizeof end, "end %08x\n", static_cast<unsigned>(Crc32(out)));
    return out.append(end);
}

std::optional<RunNote> ParseNote(std::string_view text) {
    if (!text.starts_with(Heading) || text.size() < Heading.size() + 13 || !text.ends_with("\n"))
        return std::nullopt;
    const std::string_view body = text.substr(0, text.size() - 13);
    const std::string_view end = text.substr(text.size() - 13);
    std::uint32_t crc = 0;
    std::string_view digits = end.substr(4, 8);
    if (!end.starts_with("end ") ||
        std::from_chars(digits.data(), digits.data() + 8, crc, 16).ptr != digits.data() + 8 ||
        crc != Crc32(body))
        return std::nullopt;
    RunNote note;
    std::string_view rest = body.substr(Heading.size());
    while (!rest.empty()) {
        if (rest.size() < 2 || (rest[0] != 'p' && rest[0] != 't') || rest[1] != ' ')
            return std::nullopt;
        const char kind = rest[0];
        rest.remove_prefix(2);
        NotedFile file;
        int copy = 0;
        std::size_t length = 0;
        if (!Take(rest, file.stamp.size) || !Take(rest, file.stamp.modified) ||
            !Take(rest, file.stamp.device) || !Take(rest, file.stamp.inode) ||
            !Take(rest, file.stamp.born) || !Take(rest, file.crc, 16) || !Take(rest, copy) ||
            !Take(rest, length) || length == 0 || rest.size() < length + 1 || rest[length] != '\n')
            return std::nullopt;
        file.copy = copy != 0;
        file.name.assign(rest.substr(0, length));
        if (!InsideName(file.name)) return std::nullopt;
        rest.remove_prefix(length + 1);
        (kind == 'p' ? note.pictures : note.textures).push_back(std::move(file));
    }
    return note;
}

PathString NotePath(const PathString& folder) { return folder + Path(NoteName).native(); }

std::optional<RunNote> ReadNote(const PathString& folder) {
    std::string text;
    if (!ReadWholeFile(NotePath(folder), MaxNote, text).ok()) return std::nullopt;
    return ParseNote(text);
}

Status WriteNote(const PathString& folder, const RunNote& note) {
    const std::string text = NoteText(note);
    // Synced once, for the run: the note must outlast a power cut that its
    // moves outlast.
    std::unique_ptr<NewFile> out;
    Status status = NewFile::Holding(folder, CopyTemporaryPrefix, text, out);
    if (status.ok()) status = out->Keep(NotePath(folder), true);
    if (status.ok()) status = HideFile(NotePath(folder));
    return status;
}

std::string RelativeName(const PathString& base, const PathString& path) {
    return PathBytes(path.substr(path.starts_with(base) ? base.size() : 0));
}

PathString FullPath(const PathString& base, const std::string& name) {
    return base + PathFromBytes(name);
}

}  // namespace tapizor
