// Real temporary folders and a recording host for the engine's tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_host.h"

namespace tapizor::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tapizor-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // Give write bits back so removal works for non-root users too.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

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
// content; a map, so comparisons show exactly what moved.
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    }
    return files;
}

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
