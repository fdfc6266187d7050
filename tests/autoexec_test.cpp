// The autoexec.cfg the bundles ship: every line is one the game's console
// takes, and it sets what shows the replaced TGA textures at full quality.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Config {
    std::map<std::string, std::string> set;  // cvar -> value, by set or seta
    std::vector<std::string> errors;         // lines the console would not take
};

// The console's commands as this file may use them: `set`/`seta NAME VALUE`
// and `bind KEY "COMMAND"`, blank lines and // comments.
Config Parse(std::istream& in) {
    static const std::regex blank(R"(\s*(//.*)?)");
    static const std::regex set(
        R"re(\s*(seta?)\s+([A-Za-z_][A-Za-z0-9_]*)\s+("[^"]*"|[^\s"]+)\s*(//.*)?)re");
    static const std::regex bind(R"re(\s*bind\s+("[^"]+"|\S+)\s+"[^"]*"\s*(//.*)?)re");
    Config config;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (std::regex_match(line, m, set)) {
            std::string value = m[3];
            if (value.front() == '"') value = value.substr(1, value.size() - 2);
            config.set[m[2]] = value;
        } else if (!std::regex_match(line, blank) && !std::regex_match(line, bind)) {
            config.errors.push_back(std::to_string(number) + ": " + line);
        }
    }
    return config;
}

Config ParseText(const std::string& text) {
    std::istringstream in(text);
    return Parse(in);
}

TEST(AutoexecCfg, EveryLineIsACommandTheConsoleTakes) {
    std::ifstream in(TAPIZOR_AUTOEXEC);
    ASSERT_TRUE(in) << TAPIZOR_AUTOEXEC;
    const Config config = Parse(in);
    EXPECT_TRUE(config.errors.empty()) << config.errors.front();
    // Full quality: no recompression, no shrinking.
    EXPECT_EQ(config.set.at("image_useCompression"), "0");
    EXPECT_EQ(config.set.at("image_downSize"), "0");
    EXPECT_EQ(config.set.at("image_forceDownSize"), "0");
    // The material files make the covered walls read their TGA files, so
    // the rest of the game keeps its precompressed textures; the player's
    // own choices in the game's menu are left alone.
    for (const char* chosen :
         {"image_usePrecompressedTextures", "r_skipSpecular", "r_skipBump", "com_machineSpec"})
        EXPECT_EQ(config.set.count(chosen), 0u) << chosen;
}

// Nothing is offered commented out: the material files draw the covered
// walls flat, so no line need flatten the whole game.
TEST(AutoexecCfg, OffersNoCommandsCommentedOut) {
    std::ifstream in(TAPIZOR_AUTOEXEC);
    ASSERT_TRUE(in) << TAPIZOR_AUTOEXEC;
    static const std::regex commented(R"(\s*//\s*(seta?|bind)\s+\S+.*)");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        EXPECT_FALSE(std::regex_match(line, commented)) << number << ": " << line;
}

// The check itself: lines the console would refuse are caught.
TEST(AutoexecCfg, TheParserRefusesWhatTheConsoleWould) {
    const Config good = ParseText(
        "// comment\r\n\r\nseta image_downSize \"0\"  // trailing\nbind F5 \"savegame quick\"\n");
    EXPECT_TRUE(good.errors.empty());
    EXPECT_EQ(good.set.at("image_downSize"), "0");
    for (const char* bad : {"set image_downSize", "image_downSize 0", "# comment", "set 9name 0",
                            "set a b c", "bind F5 savegame quick"}) {
        EXPECT_EQ(ParseText(bad).errors.size(), 1u) << bad;
    }
}

}  // namespace
