// The parts of file_ops.h that are the same on every system.
#include "file_ops.h"

#include <algorithm>
#include <memory>
#include <string>

namespace tapizor {
namespace {

// How many names are tried before giving up: far more than anyone keeps.
constexpr int MaxFreeNames = 10000;

// Calls `take` with each of `name`'s candidates until one is free; a name
// taken is the one failure that moves on to the next.
template <typename Take>
Status TakeFreeName(const FreeName& name, PathString& taken, Take take) {
    for (int n = 1; n <= MaxFreeNames; ++n) {
        PathString candidate = name.Candidate(n);
        const Status status = take(candidate);
        if (status.ok()) taken = std::move(candidate);
        if (!status.Is(Status::Code::Exists)) return status;
    }
    return Status(Status::Code::Exists,
                  "every name up to -" + std::to_string(MaxFreeNames) + " is taken");
}

}  // namespace

PathString FreeName::Candidate(int n) const {
    PathString name = stem;
    if (n > 1) name += Path(std::string("-").append(std::to_string(n))).native();
    return name + suffix;
}

Status RenameToFreeName(const PathString& from, const FreeName& name, PathString& taken) {
    return TakeFreeName(name, taken,
                        [&from](const PathString& to) { return RenameFile(from, to); });
}

bool RefusesNewFiles(const PathString& folder) {
    std::unique_ptr<NewFile> probe;
    return NewFile::Create(folder, CopyTemporaryPrefix, probe).Is(Status::Code::Denied);
}

Status NewFile::KeepAtFreeName(const FreeName& name, PathString& taken) {
    return TakeFreeName(name, taken, [this](const PathString& to) { return Keep(to, false); });
}

Status NewFile::Holding(const PathString& folder, const char* prefix, std::string_view content,
                        std::unique_ptr<NewFile>& out) {
    Status status = Create(folder, prefix, out);
    if (status.ok()) status = out->Write(content.data(), content.size());
    if (status.ok()) status = out->Sync();
    return status;
}

namespace {

// The first `n` bytes of the opened `file` into `out`.
Status ReadStartOf(InputFile& file, std::uint64_t n, std::string& out) {
    out.assign(static_cast<std::size_t>(std::min(file.Size(), n)), '\0');
    if (file.ReadAt(0, out.data(), out.size()) != static_cast<std::int64_t>(out.size()))
        return Status(Status::Code::Other, "a read failed");
    return Status::Ok();
}

}  // namespace

Status ReadFileStart(const PathString& path, std::uint64_t limit, std::string& out) {
    std::unique_ptr<InputFile> file;
    if (Status opened = InputFile::Open(path, file); !opened.ok()) return opened;
    return ReadStartOf(*file, limit, out);
}

Status ReadWholeFile(const PathString& path, std::uint64_t limit, std::string& out) {
    std::unique_ptr<InputFile> file;
    if (Status opened = InputFile::Open(path, file); !opened.ok()) return opened;
    if (file->Size() > limit)
        return Status(Status::Code::Other, "larger than " + std::to_string(limit >> 20) + " MiB");
    return ReadStartOf(*file, limit, out);
}

}  // namespace tapizor
