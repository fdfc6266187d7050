// What every build of the window shares, whatever its toolkit: the texts it
// shows, where its controls sit at 96 dpi, and how the application is titled.
#pragma once

#include <array>
#include <string>

namespace tapizor {

inline constexpr const char* WindowCaption = "tapizor 1.3.2 (2007 08 01)";
inline constexpr const char* ButtonCaption = "REPLACE ALL TEXTURES";
inline constexpr const char* CheckBoxCaption = "use slower but better algorithm";
inline constexpr const char* LabelPlaceholder = "Label1";

// Positions and sizes in pixels at 96 dpi, where the 8-point font is 13
// pixels high; other resolutions scale them with the text.
struct Rect {
    int left, top, width, height;
};
inline constexpr int DesignTextHeight = 13;
inline constexpr int DesignPointSize = 8;
inline constexpr int ClientWidth = 498;
inline constexpr int ClientHeight = 272;
inline constexpr Rect LabelRect{8, 8, 481, 201};
inline constexpr Rect ButtonRect{8, 216, 481, 25};
inline constexpr Rect CheckBoxRect{8, 248, 481, 17};

// The instructions, one piece per line with its own line breaks, in the
// order they are appended to the label.
inline constexpr std::array<const char*, 13> InstructionLines = {
    "You need to follow these steps only the first time you run this program\r\n\r\n",
    "STEP 1 - copy this exe into your DOOM3\\BASE folder, then start it from there\r\n",
    "STEP 2 - copy all your pictures to DOOM3\\BASE\\TAPIZOR (as many as you can)\r\n",
    "STEP 3 - convert all these pictures to TGA format, using IRFANVIEW or another image "
    "converter\r\n",
    "               (make sure the TGA files you create will be true color, otherwise doom3 will "
    "not start)\r\n",
    "STEP 4 - delete your original images (all files except the TGAs you just created)\r\n",
    "STEP 5 - extract all files from DOOM3\\BASE\\pak004.pk4, so that you'll get a new folder,\r\n",
    "               DOOM3\\BASE\\TEXTURES containing a lot of original DOOM3 walls etc.\r\n",
    "STEP 6 - enter this DOOM3\\BASE\\TEXTURES folder and delete everything except "
    "BASE_FLOOR,\r\n",
    "               BASE_WALL, CAVES, ENPRO, HELL, MCITY, OUTSIDE\r\n",
    "               now you should have a structure like this: "
    "DOOM3\\BASE\\TEXTURES\\BASE_FLOOR,\r\n",
    "               DOOM3\\BASE\\TEXTURES\\BASE_WALL and so on\r\n\r\n",
    "STEP 7 - that's all ! click the button and wait until the processing is complete\r\n",
};

// A new status text that only replaces the last line of the old one (a
// progress count). Windows paint such changes at most once a frame
// (FrameMs): painting every one would cost more than the file operation it
// reports. Any other change is painted at once.
inline constexpr int FrameMs = 16;
inline bool IsCountOnlyChange(const std::string& before, const std::string& after) {
    const size_t lastLine = before.rfind('\n');
    return lastLine != std::string::npos &&
           after.compare(0, lastLine + 1, before, 0, lastLine + 1) == 0 &&
           after.find('\n', lastLine + 1) == std::string::npos;
}

}  // namespace tapizor
