// The stb decoder and resizer as this library uses them: pictures from
// memory only, in the formats players bring, no larger than MaxSide.
#pragma once

#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_MAX_DIMENSIONS 16384

#include <stb_image.h>
#include <stb_image_resize.h>
