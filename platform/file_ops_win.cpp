// Windows side of file_ops.h: the system's own search, rename, delete and
// copy, called with wide names so that any character works.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "file_ops.h"
#include "mask.h"

namespace tapizor {
namespace {

bool IsDots(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// One search of `pattern`, calling `take` for every entry found.
template <typename Take>
bool Search(const PathString& pattern, Take take) {
    WIN32_FIND_DATAW data;
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
        take(data);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return true;
}

DWORD Attributes(const PathString& path) { return GetFileAttributesW(path.c_str()); }

bool IsReadOnlyOrFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

// A new, empty hidden file in `folder` (which ends with a separator), named
// `prefix` and a number: never a .tga name, so no walk collects it.
// Returns its handle, open for writing, and sets `name`; or
// INVALID_HANDLE_VALUE.
HANDLE MakeTemporary(const PathString& folder, const wchar_t* prefix, PathString& name) {
    for (unsigned attempt = GetTickCount();; ++attempt) {
        name = folder + prefix + std::to_wstring(attempt);
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
}

// A file's or folder's identity: its volume's serial and its index there.
struct FileId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileId&) const = default;
};

// Opens `path` for nothing but its information (folders too), links
// followed; INVALID_HANDLE_VALUE if it cannot be.
HANDLE OpenForInfo(const PathString& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IdOf(const PathString& path, FileId& id) {
    const HANDLE h = OpenForInfo(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

}  // namespace

Path ExecutablePath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0) return Path();
        if (length < name.size()) {
            name.resize(length);
            return Path(name);
        }
        name.resize(name.size() * 2);
    }
}

std::string PathBytes(const PathString& path) {
    if (path.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, path.data(), int(path.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), int(path.size()), text.data(), size, nullptr,
                        nullptr);
    return text;
}

bool ListFolder(const PathString& folder, const std::string& mask, bool withSubfolders,
                FolderListing& out) {
    out.subfolders.clear();
    out.files.clear();
    // One pass over every entry. Folders to enter: no hidden, system or
    // volume-label ones, as the search for folders passes them, and never a
    // reparse point (junction, link). Files: every non-folder whose long
    // name matches, hidden and system ones too.
    constexpr DWORD skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x08;
    return Search(folder + L"*", [&](const WIN32_FIND_DATAW& data) {
        const DWORD a = data.dwFileAttributes;
        if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
            if (MatchesMask<wchar_t>(data.cFileName, mask)) out.files.emplace_back(data.cFileName);
        } else if (withSubfolders && !(a & skipped) && !(a & FILE_ATTRIBUTE_REPARSE_POINT) &&
                   !IsDots(data.cFileName)) {
            out.subfolders.emplace_back(data.cFileName);
        }
    });
}

// The file system ignores case already: one name finds the folder.
std::vector<Path> FindFolders(const Path& folder, const std::string& name) {
    const Path path = folder / name;
    const DWORD a = Attributes(path.native());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return {path};
}

bool ForceFolders(const Path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const DWORD a = Attributes(folder.native());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool RenameFile(const PathString& from, const PathString& to) {
    // Refuses an existing target; moves a file to another volume by itself
    // (copy, then delete the source).
    return MoveFileW(from.c_str(), to.c_str()) != 0;
}

bool PathExists(const PathString& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// No such call here: the swap keeps its three moves.
bool ExchangeFiles(const PathString&, const PathString&) { return false; }

bool DeleteFile(const PathString& path) { return ::DeleteFileW(path.c_str()) != 0; }

bool CopyFile(const PathString& from, const PathString& to) {
    if (IsReadOnlyOrFolder(Attributes(to))) return false;
    // One file under two names: the texture already holds the picture.
    if (SameFile(from, to)) return true;
    // Claim a temporary name beside the texture, copy into it, and only
    // then move it over the texture.
    PathString temporary;
    const HANDLE claim = MakeTemporary(to.substr(0, to.find_last_of(L"\\/:") + 1),
                                       Path(CopyTemporaryPrefix).c_str(), temporary);
    if (claim == INVALID_HANDLE_VALUE) return false;
    CloseHandle(claim);
    if (::CopyFileW(from.c_str(), temporary.c_str(), FALSE) &&
        MoveFileExW(temporary.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only copy too
    ::DeleteFileW(temporary.c_str());
    return false;
}

EntryKind KindOf(const PathString& path) {
    const DWORD a = Attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    return a & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::Folder : EntryKind::File;
}

EntryKind TargetKindOf(const PathString& path) {
    // Opened, nothing read or written: the handle is the link's target's.
    const HANDLE h = CreateFileW(path.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return EntryKind::Missing;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    if (!known) return EntryKind::Missing;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    return disk ? EntryKind::File : EntryKind::Other;
}

bool MayWrite(const PathString& path) {
    const DWORD a = Attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES ||
        (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    // Opened for writing and closed again, nothing written: what the
    // system's access checks say.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool SameFile(const PathString& a, const PathString& b) {
    FileId x, y;
    return IdOf(a, x) && IdOf(b, y) && x == y;
}

bool FolderWithin(const Path& inner, const Path& outer) {
    FileId top;
    if (!IdOf(outer.native(), top)) return false;
    // The real place of `inner`, links and junctions resolved.
    const HANDLE h = OpenForInfo(inner.native());
    if (h == INVALID_HANDLE_VALUE) return false;
    std::wstring real(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(h, real.data(), DWORD(real.size()), 0);
    if (length >= real.size()) {
        real.resize(length + 1);
        length = GetFinalPathNameByHandleW(h, real.data(), DWORD(real.size()), 0);
    }
    CloseHandle(h);
    if (length == 0 || length >= real.size()) return false;
    real.resize(length);
    // Up from there, one folder at a time, to the volume's root.
    for (Path path(real);; path = path.parent_path()) {
        FileId id;
        if (IdOf(path.native(), id) && id == top) return true;
        if (path == path.parent_path()) return false;
    }
}

bool RemoveLeftover(const PathString& path) {
    // A copy of a read-only picture is read-only too.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Without sharing: refused while its writer still has it open.
    const HANDLE h = CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    return CloseHandle(h) != 0;
}

namespace {

class WinInputFile : public InputFile {
public:
    WinInputFile(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
    ~WinInputFile() override { CloseHandle(file_); }
    std::uint64_t Size() const override { return size_; }
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset + done);
            at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(file_, static_cast<char*>(buffer) + done, chunk, &got, &at)) {
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                return -1;
            }
            if (got == 0) break;
            done += got;
        }
        return static_cast<std::int64_t>(done);
    }

private:
    HANDLE file_;
    std::uint64_t size_;
};

NewFile::Result WriteError() {
    const DWORD error = GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? NewFile::Result::DiskFull
                                                                       : NewFile::Result::Failed;
}

class WinNewFile : public NewFile {
public:
    WinNewFile(HANDLE file, PathString path) : file_(file), path_(std::move(path)) {}
    ~WinNewFile() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        if (!kept_) ::DeleteFileW(path_.c_str());
    }
    Result Write(const void* data, std::size_t n) override {
        for (std::size_t done = 0; done < n;) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
            DWORD wrote = 0;
            if (!::WriteFile(file_, static_cast<const char*>(data) + done, chunk, &wrote,
                             nullptr) ||
                wrote == 0)
                return WriteError();
            done += wrote;
        }
        return Result::Done;
    }
    Result Keep(const PathString& to) override {
        const HANDLE file = file_;
        file_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(file)) return WriteError();
        if (MoveFileW(path_.c_str(), to.c_str())) {
            kept_ = true;
            return Result::Done;
        }
        const DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Result::Exists
                                                                           : Result::Failed;
    }

private:
    HANDLE file_;
    PathString path_;
    bool kept_ = false;
};

}  // namespace

std::unique_ptr<InputFile> InputFile::Open(const PathString& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<WinInputFile>(file, static_cast<std::uint64_t>(size.QuadPart));
}

std::unique_ptr<NewFile> NewFile::Create(const PathString& folder, const char* prefix) {
    PathString name;
    const HANDLE file = MakeTemporary(folder, Path(prefix).c_str(), name);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WinNewFile>(file, std::move(name));
}

bool StandardOutputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void WriteStandardOutput(std::string_view text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (text.empty()) return;
    if (GetConsoleMode(out, &mode)) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
        std::wstring wide(std::size_t(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
        DWORD written = 0;
        WriteConsoleW(out, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

PathString WriteTemporary(const PathString& folder, std::string_view bytes) {
    PathString temporary;
    const HANDLE out = MakeTemporary(folder, Path(PrepareTemporaryPrefix).c_str(), temporary);
    if (out == INVALID_HANDLE_VALUE) return PathString();
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        ok = ::WriteFile(out, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    ok = FlushFileBuffers(out) && ok;
    ok = CloseHandle(out) && ok;
    if (ok) return temporary;
    ::DeleteFileW(temporary.c_str());
    return PathString();
}

bool ReplaceFile(const PathString& temporary, const PathString& to) {
    return MoveFileExW(temporary.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace tapizor
