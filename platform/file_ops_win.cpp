// Windows side of file_ops.h: the system's own search, rename, delete and
// copy, called with wide names so that any character works.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "file_ops.h"
#include "mask.h"

namespace tapizor {
namespace {

// `error` (a system error code) as a status: its code, and the system's
// words, as UTF-8.
Status ErrorStatus(DWORD error) {
    using Code = Status::Code;
    Code code = Code::Other;
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_DIR_NOT_EMPTY:
            code = Code::Exists;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            code = Code::Missing;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            code = Code::DiskFull;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            code = Code::Denied;
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            code = Code::InUse;
            break;
        default:
            break;
    }
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        n > 0 ? PathBytes(PathString(text, n)) : "system error " + std::to_string(error);
    LocalFree(text);
    return Status(code, MessageTail(std::move(message)));
}

// What the last failed call left in GetLastError.
Status LastError() { return ErrorStatus(GetLastError()); }

// Ok, or what GetLastError says.
Status Checked(bool ok) { return ok ? Status::Ok() : LastError(); }

// Calls `call` (a system call answering true or false) until it succeeds,
// fails otherwise than a file held by another program would make it fail,
// or about a second has gone. Virus scanners open each new or renamed file
// for a few milliseconds without delete sharing; a rename or delete in that
// moment is refused (a sharing violation, or access denied), though the
// file is free a moment later. GetLastError is the last failure's.
template <typename Call>
bool Retried(Call call) {
    constexpr DWORD Bound = 1000;  // milliseconds, in all
    for (DWORD waited = 0, wait = 1;; waited += wait, wait = std::min(wait * 2, Bound - waited)) {
        if (call()) return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || waited >= Bound)
            return false;
        Sleep(wait);
        SetLastError(error);
    }
}

bool IsDots(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// One search of `pattern`, calling `take` for every entry found.
template <typename Take>
Status Search(const PathString& pattern, Take take) {
    WIN32_FIND_DATAW data;
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return LastError();
    do {
        take(data);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return Status::Ok();
}

DWORD Attributes(const PathString& path) { return GetFileAttributesW(path.c_str()); }

bool IsReadOnlyOrFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

// A new, empty hidden file in `folder` (which ends with a separator), named
// `prefix` and a number: never a .tga name, so no walk collects it.
// Returns its handle, open for writing, and sets `name`; or
// INVALID_HANDLE_VALUE. Shared for deletion only, so that it can be renamed
// while open: nobody else can open it meanwhile, which tells a later
// cleanup that its writer still lives.
HANDLE MakeTemporary(const PathString& folder, const wchar_t* prefix, PathString& name) {
    for (unsigned attempt = GetTickCount();; ++attempt) {
        name = folder + prefix + std::to_wstring(attempt);
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
}

// The one writer (NewFile): a temporary held open without sharing until it
// has its name, and renamed while still open.
class WinNewFile : public NewFile {
public:
    WinNewFile(HANDLE file, PathString path) : file_(file), path_(std::move(path)) {}
    ~WinNewFile() override {
        if (!named_) {
            TakeLook(FILE_ATTRIBUTE_NORMAL, nullptr);  // a read-only file refuses deletion
            ::DeleteFileW(path_.c_str());              // goes when the handle closes
        }
        CloseHandle(file_);
    }
    // Gives the file `attributes`, and the time `written` as its last
    // write when given.
    bool TakeLook(DWORD attributes, const FILETIME* written) {
        FILE_BASIC_INFO info{};
        info.FileAttributes = attributes;
        if (written != nullptr) {
            info.LastWriteTime.LowPart = written->dwLowDateTime;
            info.LastWriteTime.HighPart = static_cast<LONG>(written->dwHighDateTime);
        }
        return SetFileInformationByHandle(file_, FileBasicInfo, &info, sizeof info) != 0;
    }
    Status Write(const void* data, std::size_t n) override {
        for (std::size_t done = 0; done < n;) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
            DWORD wrote = 0;
            if (!::WriteFile(file_, static_cast<const char*>(data) + done, chunk, &wrote, nullptr))
                return LastError();
            if (wrote == 0) return ErrorStatus(ERROR_DISK_FULL);
            done += wrote;
        }
        return Status::Ok();
    }
    Status Sync() override { return Checked(FlushFileBuffers(file_) != 0); }
    Status Keep(const PathString& to, bool replace) override {
        if (!Retried([&] {
                return MoveFileExW(path_.c_str(), to.c_str(),
                                   replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
            }))
            return LastError();
        named_ = true;
        return Status::Ok();
    }

private:
    HANDLE file_;
    PathString path_;
    bool named_ = false;
};

// A new temporary in `folder`, made the way every file is written.
std::unique_ptr<WinNewFile> MakeNewFile(const PathString& folder, const char* prefix,
                                        Status& status) {
    PathString name;
    const HANDLE file = MakeTemporary(folder, Path(prefix).c_str(), name);
    if (file == INVALID_HANDLE_VALUE) {
        status = LastError();
        return nullptr;
    }
    status = Status::Ok();
    return std::make_unique<WinNewFile>(file, std::move(name));
}

// Writes all of `in` (`size` bytes, read from where it stands) into `out`:
// a megabyte at a time, less for a smaller file (thousands are copied in a
// run).
Status CopyContent(HANDLE in, std::uint64_t size, WinNewFile& out) {
    const DWORD chunk = static_cast<DWORD>(std::clamp<std::uint64_t>(size, 1, 1u << 20));
    const std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.get(), chunk, &got, nullptr)) return LastError();
        if (got == 0) return Status::Ok();
        if (Status wrote = out.Write(buffer.get(), got); !wrote.ok()) return wrote;
    }
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// A rename between volumes, as one volume's rename would look to the user:
// the new name holds the whole file or does not exist. The system's own
// copying move writes straight onto the new name, so a kill in the middle
// would leave half a file under it.
Status MoveAcross(const PathString& from, const PathString& to) {
    // Held from the first byte read to the source's deletion: nobody may
    // write it or take its name meanwhile.
    HANDLE in = INVALID_HANDLE_VALUE;
    if (!Retried([&] {
            in = CreateFileW(from.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            return in != INVALID_HANDLE_VALUE;
        }))
        return LastError();
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{in};
    BY_HANDLE_FILE_INFORMATION source{};
    if (!GetFileInformationByHandle(in, &source)) return LastError();
    // A folder or a link cannot be copied as a file's bytes.
    if (source.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return ErrorStatus(ERROR_NOT_SAME_DEVICE);
    if (PathExists(to)) return ErrorStatus(ERROR_ALREADY_EXISTS);  // checked again when named
    Status status;
    const std::unique_ptr<WinNewFile> out = MakeNewFile(FolderOf(to), MoveTemporaryPrefix, status);
    if (!out) return status;
    // The same content, attributes and last write; on the disk before it
    // takes a name the game reads.
    constexpr DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE;
    const DWORD attributes = source.dwFileAttributes & kept;
    if (!(status = CopyContent(in, SizeOf(source), *out)).ok() || !(status = out->Sync()).ok())
        return status;
    if (!out->TakeLook(attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL,
                       &source.ftLastWriteTime))
        return LastError();
    if (!(status = out->Keep(to, false)).ok()) return status;
    // The source goes last, through the handle that read it; a read-only
    // one gives up the bit first, as a rename would not need it.
    const bool readOnly = (source.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly)
        SetFileAttributesW(from.c_str(), source.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    FILE_DISPOSITION_INFO gone{TRUE};
    if (SetFileInformationByHandle(in, FileDispositionInfo, &gone, sizeof gone))
        return Status::Ok();
    // The source could not go: undone, as a failed rename changes nothing.
    const Status failed = LastError();
    if (readOnly) SetFileAttributesW(from.c_str(), source.dwFileAttributes);
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    (void)Retried([&] { return ::DeleteFileW(to.c_str()) != 0; });  // a scanner may hold it
    return failed;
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

PathString FolderOf(const PathString& path) {
    return path.substr(0, path.find_last_of(L"\\/:") + 1);
}

PathString FullPath(const PathString& path) {
    // Windows itself takes ".." by the name alone (GetFullPathNameW).
    std::error_code ec;
    const Path full = std::filesystem::absolute(Path(path), ec);
    return ec || path.empty() ? path : full.native();
}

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

PathString PathFromBytes(std::string_view bytes) {
    if (bytes.empty()) return PathString();
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                         int(bytes.size()), nullptr, 0);
    if (size <= 0) return PathString();
    PathString path(size, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), path.data(),
                        size);
    return path;
}

Status ListFolder(const PathString& folder, const std::string& mask, bool withSubfolders,
                  FolderListing& out) {
    out.subfolders.clear();
    out.files.clear();
    // One pass over every entry. Folders to enter: no hidden, system or
    // volume-label ones, as the search for folders passes them, and never a
    // reparse point (junction, link). Files: every non-folder whose long
    // name matches, hidden and system ones too.
    constexpr DWORD skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x08;
    const Status status = Search(folder + L"*", [&](const WIN32_FIND_DATAW& data) {
        const DWORD a = data.dwFileAttributes;
        if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
            if (MatchesMask<wchar_t>(data.cFileName, mask)) out.files.emplace_back(data.cFileName);
        } else if (withSubfolders && !(a & skipped) && !(a & FILE_ATTRIBUTE_REPARSE_POINT) &&
                   !IsDots(data.cFileName)) {
            out.subfolders.emplace_back(data.cFileName);
        }
    });
    // An empty folder on a drive's root has no entries at all.
    return status.Is(Status::Code::Missing) && Attributes(folder) != INVALID_FILE_ATTRIBUTES
               ? Status::Ok()
               : status;
}

// The file system ignores case already: one name finds the folder.
std::vector<Path> FindFolders(const Path& folder, const std::string& name) {
    const Path path = folder / name;
    const DWORD a = Attributes(path.native());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return {path};
}

Status ForceFolders(const Path& folder) {
    // Each missing folder from the outermost in, with the system's own
    // error where it refuses one ("access is denied", not "not found").
    std::vector<Path> missing;
    for (Path at = folder; !at.empty(); at = at.parent_path()) {
        const DWORD a = Attributes(at.native());
        if (a != INVALID_FILE_ATTRIBUTES) {
            if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ErrorStatus(ERROR_ALREADY_EXISTS);
            break;
        }
        missing.push_back(at);
        if (at.parent_path() == at) break;  // a root that is not there
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (it->native().empty() || it->native().back() == L'\\') continue;  // "x\\" is "x"'s
        if (CreateDirectoryW(it->c_str(), nullptr)) continue;
        const DWORD error = GetLastError();
        const DWORD a = Attributes(it->native());  // made meanwhile?
        if (error != ERROR_ALREADY_EXISTS || a == INVALID_FILE_ATTRIBUTES ||
            !(a & FILE_ATTRIBUTE_DIRECTORY))
            return ErrorStatus(error);
    }
    return Status::Ok();
}

Status RenameFile(const PathString& from, const PathString& to) {
    // Refuses an existing target, and another volume (then copied whole).
    // (Wine reports a refused rename as refused: no look after it.)
    if (Retried([&] { return MoveFileExW(from.c_str(), to.c_str(), 0) != 0; })) return Status::Ok();
    const DWORD error = GetLastError();
    return error == ERROR_NOT_SAME_DEVICE ? MoveAcross(from, to) : ErrorStatus(error);
}

bool PathExists(const PathString& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// No such call here: the swap keeps its three moves.
Status HideFile(const PathString& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    return Checked(SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != 0);
}

namespace {

// A file time as one number, in its 100-nanosecond ticks.
std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

// The stamp's size and last change, from what both of Windows' answers
// hold; not ok for a folder or a reparse point.
Status StampFrom(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written,
                 FileStamp& out) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return Status(Status::Code::Other, "not a regular file");
    out.size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    out.modified = Ticks(written);
    out.device = out.inode = 0;
    out.born = 0;
    return Status::Ok();
}

}  // namespace

Status StampOf(const PathString& path, FileStamp& out, bool identity) {
    if (!identity) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return LastError();
        return StampFrom(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                         data.ftLastWriteTime, out);
    }
    const HANDLE h = CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    const Status failed = ok ? Status::Ok() : LastError();
    CloseHandle(h);
    if (!ok) return failed;
    const Status stamped = StampFrom(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow,
                                     info.ftLastWriteTime, out);
    if (!stamped.ok()) return stamped;
    out.device = info.dwVolumeSerialNumber;
    out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.born = Ticks(info.ftCreationTime);
    return Status::Ok();
}

Status ExchangeFiles(const PathString&, const PathString&) {
    return ErrorStatus(ERROR_NOT_SUPPORTED);
}

Status RemoveEmptyFolder(const PathString& path) {
    // A junction or link to a folder is a reparse point: never one to remove.
    const DWORD a = Attributes(path);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
        return ErrorStatus(ERROR_DIRECTORY);
    if (!Retried([&] { return ::RemoveDirectoryW(path.c_str()) != 0; })) return LastError();
    // As for a file (DeleteFile): gone only once the name is.
    if (Attributes(path) != INVALID_FILE_ATTRIBUTES) return ErrorStatus(ERROR_ACCESS_DENIED);
    return Status::Ok();
}

Status DeleteFile(const PathString& path) {
    // Refused at once: the system says "access denied" for it, which is
    // also what a scanner's hold looks like.
    const DWORD a = Attributes(path);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
        !(a & FILE_ATTRIBUTE_DIRECTORY))
        return Status(Status::Code::ReadOnly, "the file is read-only");
    if (!Retried([&] { return ::DeleteFileW(path.c_str()) != 0; })) return LastError();
    // Wine reports a deletion its system refused as done and leaves the
    // file: done only once the name is gone. (On Windows a file still held
    // open is gone too, pending its last close: the look is refused then.)
    if (Attributes(path) != INVALID_FILE_ATTRIBUTES) return ErrorStatus(ERROR_ACCESS_DENIED);
    return Status::Ok();
}

Status CopyFile(const PathString& from, const PathString& to) {
    const DWORD a = Attributes(to);
    if (IsReadOnlyOrFolder(a))
        return a & FILE_ATTRIBUTE_DIRECTORY
                   ? ErrorStatus(ERROR_ACCESS_DENIED)
                   : Status(Status::Code::ReadOnly, "the file is read-only");
    // One file under two names: the texture already holds the picture.
    if (SameFile(from, to)) return Status::Ok();
    const HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION source{};
    if (!GetFileInformationByHandle(in, &source)) {
        const Status failed = LastError();
        CloseHandle(in);
        return failed;
    }
    // Copied into a temporary beside the texture, which only then takes the
    // texture's place.
    Status status;
    const std::unique_ptr<WinNewFile> out = MakeNewFile(FolderOf(to), CopyTemporaryPrefix, status);
    if (out) status = CopyContent(in, SizeOf(source), *out);
    CloseHandle(in);
    // As the system's own copy: the picture's attributes and last write
    // time; but never its read-only bit (photos off a camera card or a disc
    // often have it), which would make the texture refuse the next run.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    const DWORD attributes = source.dwFileAttributes & kept;
    if (status.ok() && !out->TakeLook(attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL,
                                      &source.ftLastWriteTime))
        status = LastError();
    return status.ok() ? out->Keep(to, true) : status;
}

EntryKind KindOf(const PathString& path) {
    const DWORD a = Attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    return a & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::Folder : EntryKind::File;
}

EntryKind TargetKindOf(const PathString& path) {
    // Opened, nothing read or written: the handle is the link's target's.
    const HANDLE h =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

Status RemoveLeftover(const PathString& path) {
    // An earlier version's copy of a read-only picture is read-only too.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Without sharing: refused while its writer still has it open.
    const HANDLE h = CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    return Checked(CloseHandle(h) != 0);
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

}  // namespace

Status InputFile::Open(const PathString& path, std::unique_ptr<InputFile>& out) {
    out.reset();
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return Status(Status::Code::Other, "not a regular file");
    }
    out = std::make_unique<WinInputFile>(file, static_cast<std::uint64_t>(size.QuadPart));
    return Status::Ok();
}

Status NewFile::Create(const PathString& folder, const char* prefix,
                       std::unique_ptr<NewFile>& out) {
    Status status;
    out = MakeNewFile(folder, prefix, status);
    return status;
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

}  // namespace tapizor
