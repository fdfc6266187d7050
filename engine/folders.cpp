#include "folders.h"

namespace tapizor {

Path BaseFolder;

void PrepareFolders(const Path& executable) {
    BaseFolder = executable.parent_path() / "";
    // ResolveFolder finds the folder in any case the user spelled it; only
    // when there is none is "tapizor" made.
    ForceFolders(ResolveFolder(BaseFolder, PictureFolderName));
}

PathString PictureFolder() { return (ResolveFolder(BaseFolder, PictureFolderName) / "").native(); }

PathString TextureFolder() { return (ResolveFolder(BaseFolder, TextureFolderName) / "").native(); }

}  // namespace tapizor
