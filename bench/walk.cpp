// The walk alone, as a command to time against find(1): collects every
// *.tga under DIR the way the run collects textures and prints how many.
//
//   tapizor-walk DIR
#include <cstdio>

#include "collect_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    tapizor::PathString folder = argv[1];
    if (folder.empty() || folder.back() != '/') folder += '/';
    tapizor::CollectFiles(folder, "*.tga", true);
    std::printf("%zu\n", tapizor::FoundFiles.size());
    return 0;
}
