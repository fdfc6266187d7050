// The window's run as a program of its own, for the tests that stop or kill
// it from outside: the engine on a game folder with a host that answers
// every box at once (each printed, a line of its own) and, where asked, is
// closed after the N-th texture.
//
//   tapizor-run BASE swap|copy [CLOSE_AFTER] [SEED]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "folders.h"
#include "replace_textures.h"
#include "run_host.h"

namespace {

class Host : public tapizor::RunHost {
public:
    Host(bool copy, long closeAfter) : copy_(copy), closeAfter_(closeAfter) {}
    void Hide() override {}
    std::string Caption() override { return caption_; }
    void SetCaption(const std::string& text) override {
        caption_ = text;
        if (text.ends_with(" files processed") && closeAfter_ > 0 && ++handled_ >= closeAfter_)
            closing_ = true;  // the user closes the window
    }
    bool Checked() override { return copy_; }
    void ProcessMessages() override { terminated_ = terminated_ || closing_; }
    void ShowMessage(const std::string& text) override {
        if (!terminated_) std::printf("box: %s\n", text.c_str());
        std::fflush(stdout);
    }
    void Terminate() override { closing_ = true; }
    bool Terminated() override { return terminated_; }

private:
    bool copy_;
    long closeAfter_, handled_ = 0;
    bool closing_ = false, terminated_ = false;
    std::string caption_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tapizor-run BASE swap|copy [CLOSE_AFTER] [SEED]\n");
        return 2;
    }
    tapizor::PrepareFolders(tapizor::Path(argv[1]) / "tapizor.bin");
    Host host(std::strcmp(argv[2], "copy") == 0, argc > 3 ? std::atol(argv[3]) : 0);
    tapizor::ReplaceAllTextures(host, argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
    return 0;
}
