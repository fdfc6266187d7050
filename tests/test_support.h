// Real temporary folders and a recording host for the engine's tests.
#pragma once

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_ops.h"
#include "run_host.h"

#ifdef _WIN32
// A case of the POSIX side's own: on Windows it shows as skipped, with why,
// so that the counts there say what they leave out.
#define TAPIZOR_POSIX_ONLY(suite, name, why) \
    TEST(suite, name) { GTEST_SKIP() << why; }
#define TAPIZOR_POSIX_ONLY_F(fixture, name, why) \
    TEST_F(fixture, name) { GTEST_SKIP() << why; }
#endif

namespace tapizor::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    // Under `parent` when given (another file system, say).
    explicit TempFolder(const fs::path& parent = fs::temp_directory_path()) {
        std::random_device random;
        for (int attempt = 0; path_.empty() && attempt < 100; ++attempt) {
            const fs::path candidate = parent / ("tapizor-test-" + std::to_string(random()));
            if (fs::create_directory(candidate)) path_ = candidate;
        }
        if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
    }
    ~TempFolder() {
        std::error_code ec;
        // Give write permission back (read-only files, or folders for a
        // user who is not root) so that everything can be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

#ifndef _WIN32
// A folder on another file system than the temporary folder, where a rename
// between the two cannot be done by the kernel: the shared-memory tmpfs.
// Empty where there is none.
inline fs::path OtherFileSystem() {
    struct stat here {
    }, there{};
    const fs::path shm = "/dev/shm";
    if (stat(fs::temp_directory_path().c_str(), &here) != 0 || stat(shm.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev || access(shm.c_str(), W_OK) != 0)
        return fs::path();
    return shm;
}
#endif

#ifndef _WIN32
// The unprivileged user the permission tests act as.
inline constexpr uid_t Nobody = 65534;

// Runs `work` in a child process, as the user nobody when `asNobody` (which
// root's tests need to see the system refuse anything), and returns what it
// returned; nothing when the child could not be set up (not root, say). The
// child may end itself with _exit(77) to say the same. `work` must not use
// the test framework: the child's failures would not reach the parent.
inline std::optional<std::string> InChild(const std::function<std::string()>& work, bool asNobody) {
    if (asNobody && geteuid() != 0) return std::nullopt;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(pipeFds[0]);
        if (asNobody && (setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 ||
                         setresuid(Nobody, Nobody, Nobody) != 0))
            _exit(77);
        const std::string result = work();
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t n = write(pipeFds[1], result.data() + done, result.size() - done);
            if (n <= 0) _exit(1);
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return std::nullopt;
    if (WEXITSTATUS(status) != 0)
        return "child failed with status " + std::to_string(WEXITSTATUS(status));
    return result;
}

inline std::optional<std::string> AsNobody(const std::function<std::string()>& work) {
    return InChild(work, true);
}

// Gives `path` and everything below it to nobody.
inline void GiveToNobody(const fs::path& path) {
    std::error_code ec;
    if (lchown(path.c_str(), Nobody, Nobody) != 0)
        throw std::runtime_error("chown " + path.string());
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (lchown(entry.path().c_str(), Nobody, Nobody) != 0)
            throw std::runtime_error("chown " + entry.path().string());
}
#endif

// Read-only as the program sees it: no write permission bits (POSIX), the
// read-only attribute (Windows).
inline void MakeReadOnly(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// A path as the run writes it into messages: the system's separators, in
// bytes (UTF-8 on Windows).
inline std::string Text(const fs::path& path) {
    return PathBytes(fs::path(path).make_preferred().native());
}

inline void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file under `root` (links not followed), relative path ->
// content; a map, so comparisons show exactly what moved. The window's note
// of its runs is left out (its own tests read it): what it holds is stamps.
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink() &&
            entry.path().filename() != ".tapizor-note")
            files[fs::relative(entry.path(), root).generic_string()] = ReadFile(entry.path());
    }
    return files;
}

// Keeps the status text as the window does, shows nothing and never ends
// the application: a run with it goes to its end at file-operation speed.
class QuietHost : public RunHost {
public:
    explicit QuietHost(bool copy) : copy_(copy) {}
    void Hide() override {}
    std::string Caption() override { return caption_; }
    void SetCaption(const std::string& text) override { caption_ = text; }
    bool Checked() override { return copy_; }
    void ProcessMessages() override {}
    void ShowMessage(const std::string&) override {}
    void Terminate() override {}
    bool Terminated() override { return false; }

private:
    bool copy_;
    std::string caption_;
};

// Records what the run does with the window, and answers as a test sets it.
class FakeHost : public RunHost {
public:
    std::string caption = "Label1";
    bool checked = false;
    bool hidden = false;
    bool terminateRequested = false;
    bool terminated = false;
    std::vector<std::string> messages;
    std::vector<std::string> captions;  // every caption set, in order
    int processCalls = 0;
    // Runs inside ProcessMessages, before a pending termination is taken up:
    // the place where a test acts as the user (or the world) mid-run.
    std::function<void(FakeHost&)> onProcess;

    void Hide() override { hidden = true; }
    std::string Caption() override { return caption; }
    void SetCaption(const std::string& text) override {
        caption = text;
        captions.push_back(text);
    }
    bool Checked() override { return checked; }
    void ProcessMessages() override {
        ++processCalls;
        if (onProcess) onProcess(*this);
        if (terminateRequested) terminated = true;
    }
    void ShowMessage(const std::string& text) override {
        if (!terminated) messages.push_back(text);
    }
    void Terminate() override { terminateRequested = true; }
    bool Terminated() override { return terminated; }

    // The user closes the window: the request is taken up by the next
    // ProcessMessages.
    void Close() { terminateRequested = true; }
};

}  // namespace tapizor::testing
