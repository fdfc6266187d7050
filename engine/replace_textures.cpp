#include "replace_textures.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "collect_files.h"
#include "folders.h"

namespace tapizor {
namespace {

constexpr const char* LineBreak = "\r\n";
constexpr const char* SupportAddress = "tapizor.support@example.org";

constexpr const char* ImportantNote =
    "IMPORTANT NOTE: make sure you have tapizor's autoexec.cfg file in your DOOM3\\BASE folder, "
    "wait for this program to finish, then start DOOM3, and enjoy :) any problems? email: ";
constexpr const char* OptionsTip =
    "You can change the way your pictures look like while playing DOOM3 by activating / "
    "deactivating options in DOOM3's OPTIONS--SYSTEM--ADVANCED OPTIONS screen";
constexpr const char* PleaseWait = "processing... please wait";
constexpr const char* NoPictures =
    "no source images found, please restart application and follow the steps";
constexpr const char* NoTextures =
    "no destination textures found, please restart application and follow the steps";
constexpr const char* AllProcessed = "all files processed";
constexpr const char* ClickOk = "all files processed, click OK to close tapizor";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ContainsText(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return LowerAscii(a) == LowerAscii(b); }) != text.end();
}

void Append(RunHost& host, const std::string& text) { host.SetCaption(host.Caption() + text); }

// Takes what CollectFiles gathered under `folder` out of FoundFiles.
std::vector<Path> Collect(const Path& folder) {
    CollectFiles(folder, TextureMask, true);
    std::vector<Path> found = std::move(FoundFiles);
    FoundFiles.clear();
    return found;
}

void ReplaceOne(RunHost& host, const Path& src, const Path& dst) {
    const std::string dstText = PathBytes(dst);
    if (ContainsText(dstText, "_s.tga") || ContainsText(dstText, "_local.tga")) {
        if (!DeleteFile(dst)) host.ShowMessage("cannot delete " + dstText);
        return;
    }
    const std::string srcText = PathBytes(src);
    if (host.Checked()) {
        if (!CopyFile(src, dst)) host.ShowMessage("cannot copy " + srcText + " to " + dstText);
        return;
    }
    // Three renames, each tried whatever became of the one before. A rename
    // never replaces, so a stale temporary makes all three refuse and the
    // pair stays as it was.
    Path tmp = dst;
    tmp += SwapSuffix;
    const std::string tmpText = PathBytes(tmp);
    const auto move = [&host](const Path& from, const std::string& fromText, const Path& to,
                              const std::string& toText) {
        if (!RenameFile(from, to)) host.ShowMessage("cannot move " + fromText + " to " + toText);
    };
    move(dst, dstText, tmp, tmpText);
    move(src, srcText, dst, dstText);
    move(tmp, tmpText, src, srcText);
}

}  // namespace

void ReplaceAllTextures(RunHost& host, std::optional<std::uint64_t> seed) {
    std::mt19937_64 random(seed.value_or(static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count())));
    host.Hide();
    host.SetCaption(std::string(ImportantNote) + SupportAddress + LineBreak + LineBreak);
    Append(host, std::string(OptionsTip) + LineBreak + LineBreak);
    Append(host, std::string(PleaseWait) + LineBreak);
    host.ProcessMessages();

    FoundFiles.clear();
    const std::vector<Path> SourceImages = Collect(PictureFolder());
    Append(host,
           "using " + std::to_string(SourceImages.size()) + " files as source images" + LineBreak);
    host.ProcessMessages();
    if (SourceImages.empty()) {
        host.ShowMessage(NoPictures);
        host.Terminate();
        return;
    }

    const std::vector<Path> DestinationTextures = Collect(TextureFolder());
    const std::string total = std::to_string(DestinationTextures.size());
    Append(host, "using " + total + " files as destination textures (these will appear in doom3)" +
                     LineBreak);
    host.ProcessMessages();
    if (DestinationTextures.empty()) {
        host.ShowMessage(NoTextures);
        host.Terminate();
        return;
    }

    const std::string snapshot = host.Caption() + LineBreak;
    std::uniform_int_distribution<std::size_t> pick(0, SourceImages.size() - 1);
    for (std::size_t i = 0; i < DestinationTextures.size(); ++i) {
        // Drawn for every texture, deleted ones too.
        const Path& src = SourceImages[pick(random)];
        ReplaceOne(host, src, DestinationTextures[i]);
        host.SetCaption(snapshot + std::to_string(i + 1) + " of " + total + " files processed");
        host.ProcessMessages();
        if (host.Terminated()) return;
    }
    host.SetCaption(snapshot + AllProcessed);
    host.ProcessMessages();
    host.ShowMessage(ClickOk);
    host.Terminate();
}

}  // namespace tapizor
