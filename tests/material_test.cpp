// The game's material files as the engine reads them, and the copies that
// make the covered walls show their textures flat: written here in the
// engine's own syntax, every form the game's files use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lexer.h"
#include "material_oracle.h"
#include "rewrite.h"

namespace tapizor::material {
namespace {

constexpr std::string_view Seven[] = {"base_floor", "base_wall", "caves",  "enpro",
                                      "hell",       "mcity",     "outside"};

std::vector<std::string> Texts(std::string_view text) {
    std::vector<Token> tokens;
    std::string error;
    EXPECT_TRUE(Tokenise(text, tokens, error)) << error;
    std::vector<std::string> texts;
    for (const Token& t : tokens) texts.emplace_back(t.text);
    return texts;
}

TEST(MaterialLexer, SplitsAsTheEngineDoes) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        // Path characters belong to names, so // inside one is no comment.
        {"a//b textures/base_wall/x.tga{", {"a//b", "textures/base_wall/x.tga", "{"}},
        {"\\path\\x:y.z .hidden", {"\\path\\x:y.z", ".hidden"}},
        // Comments hold braces that count for nothing; "/*/" closes itself,
        // and the engine steps over the byte after a comment's end.
        {"{ // } comment\n} /* { */ x /*/ y", {"{", "}", "x", "y"}},
        {"a /* c */}b /**/xy", {"a", "b", "y"}},
        {"a /* } never closed", {"a"}},
        {"a // last line without an end", {"a"}},
        // Strings are read whole, braces and spaces in them.
        {"\"q } s\" 'x y' n", {"q } s", "x y", "n"}},
        {"1.5e3, 0x1F -2 .5", {"1.5e3", ",", "0x1F", "-", "2", ".5"}},
        {"heightmap(a,4)", {"heightmap", "(", "a", ",", "4", ")"}},
        // Numbers end where the engine's do: an exponent with its sign, a
        // suffix; an upper-case E is a name's, a 0 starts an octal number.
        {"1e-3 1E5 08 0x1Fu 2.5f", {"1e-3", "1", "E5", "0", "8", "0x1Fu", "2.5f"}},
        // Bytes above 0x7F are white space to the engine (signed char).
        {"a\xC2\xA0"
         "b\r\n\tc",
         {"a", "b", "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Texts(c.text), c.tokens) << c.text;
}

TEST(MaterialLexer, RefusesWhatTheEngineStopsAtOrReadsOtherwise) {
    for (const std::string& text :
         {std::string("a \"open string\nb"), std::string("a \"never closed"),
          std::string("a { @ }"), std::string("a { ` }"), std::string("a {\x7F}"),
          std::string("a { b \0 }", 9), std::string("a \"x\" \\ \"y\""),
          std::string("a \"x\" /* c */\n\\ \"y\""), std::string("a 1.2.3"),
          std::string("a 1.#INF")}) {
        std::vector<Token> tokens;
        std::string error;
        EXPECT_FALSE(Tokenise(text, tokens, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_TRUE(tokens.empty()) << text;
    }
    std::vector<Token> tokens;
    std::string error;
    std::string braces;
    for (std::size_t i = 0; i <= MaxTokens / 2; ++i) braces += "{}";
    EXPECT_FALSE(Tokenise(braces, tokens, error));
    EXPECT_TRUE(error.ends_with("more tokens than a material file holds")) << error;
    ASSERT_FALSE(Tokenise("x {\n\n @ }", tokens, error));
    EXPECT_EQ(error, "line 3: a character the game does not read (0x40)");
}

TEST(MaterialFiles, CoveredImagesAreThoseUnderTheSevenFolders) {
    struct Case {
        const char* image;
        bool covered;
    };
    for (const Case& c : {Case{"textures/base_wall/a", true}, Case{"Textures/HELL/x/y.tga", true},
                          Case{"textures\\outside\\a_d", true}, Case{"textures/mcity/a", true},
                          Case{"textures/base_wall/", false}, Case{"textures/base_wallx/a", false},
                          Case{"textures/decals/a", false}, Case{"models/base_wall/a", false},
                          Case{"base_wall/a", false}, Case{"_flat", false}}) {
        EXPECT_EQ(IsCoveredImage(c.image, Seven), c.covered) << c.image;
    }
}

TEST(MaterialFiles, AWallsPictureIsTheTgaTheEngineLoads) {
    struct Case {
        const char* image;
        const char* file;
    };
    for (const Case& c : {Case{"textures/base_wall/a", "textures/base_wall/a.tga"},
                          Case{"Textures\\HELL\\B.TGA", "textures/hell/b.tga"},
                          Case{"textures/caves/x.tga.tga", "textures/caves/x.tga"},
                          Case{"textures/caves/x.jpg", ""}, Case{"textures/caves/x_s", ""},
                          Case{"textures/caves/x_local.tga", ""},
                          Case{"textures/caves/x_d", "textures/caves/x_d.tga"},
                          Case{"textures/decals/a", ""}, Case{"_flat", ""}}) {
        EXPECT_EQ(WallPicture(c.image, Seven), c.file) << c.image;
    }
}

// One file with every form the game's material files use.
constexpr std::string_view Source =
    "// Walls of a test level. { A brace in a comment } counts for nothing.\n"
    "/* nor in a block comment: textures/base_wall/fake { diffusemap x } */\n"
    "table flickerTable { { 1, 0.5, 1 } }\n"
    "\n"
    "textures/base_wall/short\n"
    "{\n"
    "\tqer_editorimage textures/base_wall/short_d\n"
    "\tdiffusemap\ttextures/base_wall/short_d\n"
    "\tbumpmap\t\taddnormals( textures/base_wall/short_local, heightmap( "
    "textures/base_wall/short_h, 4 ) )\n"
    "\tspecularmap\ttextures/base_wall/short_s\n"
    "}\n"
    "\n"
    "material \"textures/base_wall/long quoted\"\n"
    "{\n"
    "\tmetal\n"
    "\t{\n"
    "\t\tBLEND\tDiffuseMap\n"
    "\t\tMAP\ttextures/base_wall/long_d.tga\n"
    "\t\tif ( parm7 == 0 )\n"
    "\t}\n"
    "\t{\t// the bump stage }\n"
    "\t\tblend bumpmap\n"
    "\t\tmap heightmap( textures/base_wall/long_bmp, 6 )\n"
    "\t}\n"
    "\t{\n"
    "\t\tblend SpecularMap\n"
    "\t\tmap textures/base_wall/long_s\n"
    "\t}\n"
    "\t{\n"
    "\t\tblend add\n"
    "\t\tmap textures/base_wall/long_glow\n"
    "\t\trgb flickerTable[ time ]\n"
    "\t}\n"
    "\t{\n"
    "\t\tblend gl_dst_color, gl_zero\n"
    "\t\tmap textures/common/dirt\n"
    "\t}\n"
    "}\n"
    "\n"
    "textures/decals/stain\n"
    "{\n"
    "\tdiffusemap textures/decals/stain\n"
    "\tbumpmap textures/decals/stain_local\n"
    "}\n"
    "\n"
    "textures/glass/window\n"
    "{\n"
    "\ttranslucent\n"
    "\t{\n"
    "\t\tblend blend\n"
    "\t\tmap textures/base_wall/window_glass\n"
    "\t}\n"
    "}\n";

constexpr std::string_view Expected =
    "// Walls of a test level. { A brace in a comment } counts for nothing.\n"
    "/* nor in a block comment: textures/base_wall/fake { diffusemap x } */\n"
    "table flickerTable { { 1, 0.5, 1 } }\n"
    "\n"
    "textures/base_wall/short\n"
    "{\n"
    "\tqer_editorimage textures/base_wall/short_d\n"
    "\t{ blend diffusemap map scale( textures/base_wall/short_d, 1, 1, 1, 1 ) forceHighQuality "
    "nopicmip }\n"
    "\tbumpmap\t\t_flat\n"
    "}\n"
    "\n"
    "material \"textures/base_wall/long quoted\"\n"
    "{\n"
    "\tmetal\n"
    "\t{\n"
    "\t\tBLEND\tDiffuseMap\n"
    "\t\tMAP\tscale( textures/base_wall/long_d.tga, 1, 1, 1, 1 ) forceHighQuality nopicmip\n"
    "\t\tif ( parm7 == 0 )\n"
    "\t}\n"
    "\t{\t// the bump stage }\n"
    "\t\tblend bumpmap\n"
    "\t\tmap _flat\n"
    "\t}\n"
    "\t{\n"
    "\t\tblend gl_dst_color, gl_zero\n"
    "\t\tmap textures/common/dirt\n"
    "\t}\n"
    "}\n"
    "\n"
    "textures/decals/stain\n"
    "{\n"
    "\tdiffusemap textures/decals/stain\n"
    "\tbumpmap textures/decals/stain_local\n"
    "}\n"
    "\n"
    "textures/glass/window\n"
    "{\n"
    "\ttranslucent\n"
    "\t{\n"
    "\t\tblend blend\n"
    "\t\tmap textures/base_wall/window_glass\n"
    "\t}\n"
    "}\n";

TEST(MaterialFiles, CoveredWallsLoseReliefShineAndOverlaysAndReadTheirTga) {
    const Rewritten out = CoverMaterials(Source, Seven);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.text, Expected);
    EXPECT_EQ(out.changed, (std::vector<std::string>{"textures/base_wall/short",
                                                     "textures/base_wall/long quoted"}));
    // The files the game then reads for them: only the walls' pictures, not
    // their normal, height, specular or glow maps.
    EXPECT_EQ(out.pictures, (std::vector<std::string>{"textures/base_wall/short_d.tga",
                                                      "textures/base_wall/long_d.tga"}));
    EXPECT_TRUE(out.leftAlone.empty());
}

TEST(MaterialFiles, KeepsEveryOtherByteLineEndsToo) {
    struct Case {
        const char* name;
        std::string source, expected;
    };
    const Case cases[] = {
        {"CRLF",
         "textures/hell/crlf\r\n{\r\n\tdiffusemap textures/hell/crlf_d\r\n\tspecularmap "
         "textures/hell/crlf_s\r\n}\r\n",
         "textures/hell/crlf\r\n{\r\n\t{ blend diffusemap map scale( textures/hell/crlf_d, 1, 1, "
         "1, 1 ) forceHighQuality nopicmip }\r\n}\r\n"},
        {"one line", "textures/caves/a { diffusemap textures/caves/a bumpmap textures/caves/a_h }",
         "textures/caves/a { { blend diffusemap map scale( textures/caves/a, 1, 1, 1, 1 ) "
         "forceHighQuality nopicmip } bumpmap _flat }"},
        {"stage between names",
         "textures/caves/a{diffusemap textures/caves/a{blend add map "
         "textures/caves/a_glow}nonsolid}",
         "textures/caves/a{{ blend diffusemap map scale( textures/caves/a, 1, 1, 1, 1 ) "
         "forceHighQuality nopicmip } nonsolid}"},
        {"comment after a removed stage",
         "textures/enpro/b {\n\t{ blend specularmap map textures/enpro/b_s } // shine\n"
         "\tdiffusemap textures/enpro/b\n}\n",
         "textures/enpro/b {\n\t// shine\n\t{ blend diffusemap map scale( textures/enpro/b, 1, 1, "
         "1, 1 ) forceHighQuality nopicmip }\n}\n"},
        {"no file end", "textures/outside/o { diffusemap textures/outside/o }",
         "textures/outside/o { { blend diffusemap map scale( textures/outside/o, 1, 1, 1, 1 ) "
         "forceHighQuality nopicmip } }"},
        // A material outside the seven folders, and one whose diffuse
        // image lies elsewhere, are the game's as they were.
        {"elsewhere",
         "textures/base_trim/t { diffusemap textures/base_trim/t bumpmap "
         "textures/base_wall/x }\n",
         "textures/base_trim/t { diffusemap textures/base_trim/t bumpmap textures/base_wall/x }\n"},
    };
    for (const Case& c : cases) {
        const Rewritten out = CoverMaterials(c.source, Seven);
        EXPECT_EQ(out.error, "") << c.name;
        EXPECT_EQ(out.text, c.expected) << c.name;
    }
}

// Interaction by interaction, as the engine groups a material's stages
// (from one bump stage to the next, or all of them where the first stage is
// no bump stage) and walks them: only an interaction whose diffuse image is a
// wall's picture turns flat, and every other stays as it was.
TEST(MaterialFiles, OnlyTheWallsInteractionsTurnFlat) {
    struct Case {
        const char* name;
        std::string source, expected;
        std::vector<std::string> pictures;
    };
    const std::string wall =
        "{ blend diffusemap map scale( textures/base_wall/a, 1, 1, 1, 1 ) "
        "forceHighQuality nopicmip }";
    const std::string burn =
        "\t{ blend bumpmap map textures/decals/burn_local }\n"
        "\t{ blend diffusemap map textures/decals/burn vertexColor }\n"
        "\t{ blend specularmap map textures/decals/burn_s }\n";
    const Case cases[] = {
        {"the wall's interaction first",
         "m {\n\tbumpmap textures/base_wall/a_local\n\tdiffusemap textures/base_wall/a\n"
         "\tspecularmap textures/base_wall/a_s\n" +
             burn + "}\n",
         "m {\n\tbumpmap _flat\n\t" + wall + "\n" + burn + "}\n",
         {"textures/base_wall/a.tga"}},
        {"the wall's interaction second",
         "m {\n" + burn +
             "\tbumpmap textures/base_wall/a_local\n\tdiffusemap textures/base_wall/a\n"
             "\tspecularmap textures/base_wall/a_s\n}\n",
         "m {\n" + burn + "\tbumpmap _flat\n\t" + wall + "\n}\n",
         {"textures/base_wall/a.tga"}},
        // A bump and a specular stage alone are an interaction of their own.
        {"bump and specular only",
         "m {\n\tbumpmap textures/base_wall/a_local\n\tdiffusemap textures/base_wall/a\n"
         "\t{ blend bumpmap map textures/decals/cracks_local }\n"
         "\t{ blend specularmap map textures/decals/cracks_s }\n}\n",
         "m {\n\tbumpmap _flat\n\t" + wall +
             "\n"
             "\t{ blend bumpmap map textures/decals/cracks_local }\n"
             "\t{ blend specularmap map textures/decals/cracks_s }\n}\n",
         {"textures/base_wall/a.tga"}},
        // One bump stage for the wall and a burn: the wall gets a flat one of
        // its own at the end; the burn keeps the bump and the shine it had.
        // The engine draws that burn twice, once without shine: the wall
        // before it took the diffuse slot, and the black image filled the
        // empty specular slot, so the specular stage submits once more. A
        // diffuse stage of that black image in the wall's place keeps it so.
        {"a bump stage shared",
         "m {\n\tbumpmap textures/base_wall/a_local\n\tdiffusemap textures/base_wall/a\n"
         "\t{ blend diffusemap map textures/decals/burn vertexColor }\n"
         "\tspecularmap textures/base_wall/a_s\n}\n",
         "m {\n\tbumpmap textures/base_wall/a_local\n\t{ blend diffusemap map _black }\n"
         "\t{ blend diffusemap map textures/decals/burn vertexColor }\n"
         "\tspecularmap textures/base_wall/a_s\n\t{ blend bumpmap map _flat } " +
             wall + "\n}\n",
         {"textures/base_wall/a.tga"}},
        // A specular or normal map of the seven folders drawn as a diffuse
        // image is no picture (the run deletes it): nothing changes.
        {"a special map as the diffuse",
         "textures/base_wall/xiantex3_dark_burn {\n\tbumpmap textures/base_wall/xiantex3_local\n"
         "\tdiffusemap textures/hell/ribwall_s\n\tspecularmap textures/base_wall/xiantex3_s\n}\n",
         "textures/base_wall/xiantex3_dark_burn {\n\tbumpmap textures/base_wall/xiantex3_local\n"
         "\tdiffusemap textures/hell/ribwall_s\n\tspecularmap textures/base_wall/xiantex3_s\n}\n",
         {}},
        {"another format",
         "m { diffusemap textures/base_wall/a.jpg }",
         "m { diffusemap textures/base_wall/a.jpg }",
         {}},
        // Its own keywords stay, a condition and alphaTest among them.
        {"alphaTest and a condition",
         "m {\n\t{\n\t\tif ( parm7 > 0 )\n\t\tblend diffusemap\n\t\tmap textures/caves/Grate.TGA\n"
         "\t\talphaTest 0.5\n\t}\n}\n",
         "m {\n\t{\n\t\tif ( parm7 > 0 )\n\t\tblend diffusemap\n\t\tmap scale( "
         "textures/caves/Grate.TGA, 1, 1, 1, 1 ) forceHighQuality nopicmip\n\t\talphaTest "
         "0.5\n\t}\n}\n",
         {"textures/caves/grate.tga"}},
        // A later blend that is none of the three leaves the stage diffuse,
        // as the engine's blend does.
        {"blend after blend diffusemap",
         "m { { blend diffusemap map textures/caves/a blend add } }",
         "m { { blend diffusemap map scale( textures/caves/a, 1, 1, 1, 1 ) forceHighQuality "
         "nopicmip blend add } }",
         {"textures/caves/a.tga"}},
    };
    for (const Case& c : cases) {
        const Rewritten out = CoverMaterials(c.source, Seven);
        EXPECT_EQ(out.error, "") << c.name;
        EXPECT_EQ(out.text, c.expected) << c.name;
        EXPECT_EQ(out.pictures, c.pictures) << c.name;
        EXPECT_TRUE(out.leftAlone.empty()) << c.name;
    }
}

// Where a wall cannot be parted from the rest (one group, since its first
// stage is no bump stage), moving it would change what the burn draws: that
// material is left as it is and named, and its picture not asked for; the
// file's other materials change all the same.
TEST(MaterialFiles, AWallThatCannotBePartedIsLeftAndNamed) {
    const std::string tied =
        "textures/base_trim/strim_burn {\n\t{ blend add map textures/decals/glow }\n"
        "\tbumpmap textures/base_trim/strim_local\n\tdiffusemap textures/hell/strim\n"
        "\t{ blend diffusemap map textures/decals/burn vertexColor }\n"
        "\tspecularmap textures/base_trim/strim_s\n}\n";
    const Rewritten out = CoverMaterials(tied + "w { diffusemap textures/caves/w }\n", Seven);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.text, tied +
                            "w { { blend diffusemap map scale( textures/caves/w, 1, 1, 1, 1 ) "
                            "forceHighQuality nopicmip } }\n");
    EXPECT_EQ(out.changed, std::vector<std::string>{"w"});
    EXPECT_EQ(out.pictures, std::vector<std::string>{"textures/caves/w.tga"});
    ASSERT_EQ(out.leftAlone.size(), 1u);
    EXPECT_TRUE(out.leftAlone[0].starts_with("'textures/base_trim/strim_burn': "))
        << out.leftAlone[0];

    // More stages than the game takes: it refuses the material, so it is
    // not changed either.
    std::string many = "m { diffusemap textures/caves/w";
    for (int i = 0; i < 256; ++i) many += " { blend add map textures/decals/g }";
    many += " }";
    const Rewritten refused = CoverMaterials(many, Seven);
    EXPECT_EQ(refused.text, many);
    EXPECT_TRUE(refused.pictures.empty());
    EXPECT_EQ(refused.leftAlone,
              std::vector<std::string>{"'m': more than 256 stages, which the game refuses"});
}

// Texts the engine reads otherwise than they look: each comes out as the
// engine reads it, or is left alone with the reason (a material, or with
// `error`, the whole file). The engine keeps an image program as its
// tokens' texts without quotes and reads it again when it loads the image.
TEST(MaterialFiles, ACopyReadsAsTheEngineReadsIt) {
    struct Case {
        const char* name;
        std::string source;
        std::string expected;    // the copy; or why the material, or the file, is left
        bool namesWalls = true;  // known to draw a wall's picture (not where unreadable)
    };
    const std::string wall =
        "{ blend diffusemap map scale( textures/caves/w, 1, 1, 1, 1 ) "
        "forceHighQuality nopicmip }";
    const Case cases[] = {
        {"a quoted name that is one name", "m { { blend diffusemap map \"textures/caves/w\" } }",
         "m { " + wall + " }"},
        {"a quoted name the engine would split",
         "m { { blend diffusemap map \"textures/caves/c-2\" } }",
         "left: 'm': the quoted image name \"textures/caves/c-2\" would read otherwise inside "
         "the wrap"},
        {"a quoted name with a space", "m { { blend diffusemap map \"textures/caves/q d\" } }",
         "left: 'm': the quoted image name \"textures/caves/q d\" would read otherwise inside "
         "the wrap"},
        {"a keyword against a quoted name", "m { { blend diffusemap map\"textures/caves/w\" } }",
         "m { " + wall + " }"},
        {"a bump keyword against a quoted name",
         "m { diffusemap textures/caves/w { blend bumpmap map\"textures/caves/w_h\" } }",
         "m { " + wall + " { blend bumpmap map _flat } }"},
        {"a quoted keyword", "m { \"diffusemap\" textures/caves/w }", "m { " + wall + " }"},
        {"an exponent with its sign",
         "m { diffusemap textures/caves/w bumpmap heightmap( textures/caves/w_h, 1e-3 ) }",
         "m { " + wall + " bumpmap _flat }"},
        {"a number with two dots", "m { polygonOffset 1.2.3 diffusemap textures/caves/w }",
         "error: line 1: a number with more than one dot (the game stops reading there)", false},
        {"strings joined across lines and comments",
         "m { diffusemap textures/caves/w qer_editorimage \"a\"\n// note\n\\ \"b\" }",
         "error: line 3: a string continued over a backslash", false},
        {"a quoted brace", "m { diffusemap textures/caves/w { blend add \"}\" map x } }",
         "error: line 1: 'm' has a quoted brace, which the game reads as a brace"},
        {"a program longer than the game keeps",
         "m { diffusemap textures/caves/" + std::string(230, 'w') + " }",
         "left: 'm': an image program longer than the game keeps"},
        {"no wall's picture", "m { diffusemap textures/decals/d }",
         "m { diffusemap textures/decals/d }", false},
    };
    for (const Case& c : cases) {
        const Rewritten out = CoverMaterials(c.source, Seven);
        std::string got = out.text;
        if (!out.error.empty()) got = "error: " + out.error;
        if (!out.leftAlone.empty()) got = "left: " + out.leftAlone.front();
        EXPECT_EQ(got, c.expected) << c.name;
        // What --textures takes the walls' pictures by, refused walls too.
        EXPECT_EQ(out.namesWalls, c.namesWalls) << c.name;
        if (c.expected.starts_with("left: ")) {
            EXPECT_EQ(out.text, c.source) << c.name;
            EXPECT_TRUE(out.pictures.empty()) << c.name;
        }
    }
}

TEST(MaterialFiles, ASourceTheGameWouldMisreadIsLeftAlone) {
    struct Case {
        const char* name;
        std::string source;
    };
    const Case cases[] = {
        {"lost brace", "textures/caves/a { diffusemap textures/caves/a\ntextures/caves/b { }\n"},
        {"no brace", "textures/caves/a diffusemap textures/caves/a }"},
        {"brace without a name", "{ diffusemap textures/caves/a }"},
        {"type alone", "textures/caves/a { } material"},
        {"string past its line", "textures/caves/a { diffusemap \"textures/caves/a }\n}"},
        {"unknown character", "textures/caves/a { diffusemap textures/caves/a @ }"},
        {"program without its comma",
         "textures/caves/a { diffusemap textures/caves/a bumpmap heightmap( textures/caves/h 4 ) "
         "}"},
        {"program cut short", "textures/caves/a { diffusemap addnormals( textures/caves/a }"},
        {"brace in a stage", "textures/caves/a { { blend diffusemap map textures/caves/a { } } }"},
        // Nested deeper than any game file (a hostile one): not followed
        // down, however deep it goes.
        {"program nested too deep",
         [] {
             std::string deep = "textures/caves/a { diffusemap ";
             for (int i = 0; i < 100000; ++i) deep += "smoothnormals( ";
             deep += "textures/caves/a";
             for (int i = 0; i < 100000; ++i) deep += " )";
             return deep + " }";
         }()},
    };
    for (const Case& c : cases) {
        const Rewritten out = CoverMaterials(c.source, Seven);
        EXPECT_NE(out.error, "") << c.name;
        EXPECT_EQ(out.text, "") << c.name;
        EXPECT_TRUE(out.changed.empty()) << c.name;
    }
    // A material the copy would not change may be as odd as the game lets
    // it be: the game makes it as it always has.
    const std::string odd = "textures/decals/d { bumpmap heightmap( textures/decals/h 4 ) }\n";
    const Rewritten out = CoverMaterials(odd, Seven);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.text, odd);
}

TEST(MaterialFiles, LineEndsFollowTheFirstLine) {
    EXPECT_EQ(LineEndOf("a\r\nb\n"), "\r\n");
    EXPECT_EQ(LineEndOf("a\nb\r\n"), "\n");
    EXPECT_EQ(LineEndOf("a"), "\n");
}

// The library's walk over `stages`, its interactions named as the
// restated engine names them.
std::vector<testing::DrawnInteraction> ModelWalk(const std::vector<testing::ShaderStage>& stages,
                                                 bool noSpecular) {
    std::vector<StageLighting> lightings;
    for (const testing::ShaderStage& s : stages)
        lightings.push_back({s.lighting == testing::SL_BUMP       ? Lighting::Bump
                             : s.lighting == testing::SL_DIFFUSE  ? Lighting::Diffuse
                             : s.lighting == testing::SL_SPECULAR ? Lighting::Specular
                                                                  : Lighting::Ambient,
                             s.reflectCube, s.image == "_black"});
    const auto name = [&](int k) -> std::string {
        if (k == Black) return "_black";
        if (k == ImplicitBump(stages.size())) return "_flat";
        if (k == ImplicitWhite(stages.size())) return "_white";
        return stages.at(k).image;
    };
    std::vector<testing::DrawnInteraction> named;
    for (const Interaction& in :
         Interactions(lightings, noSpecular ? Light::NoSpecular : Light::Ordinary))
        named.push_back({name(in.bump), name(in.diffuse), name(in.specular)});
    return named;
}

// The library's walk against the engine's, restated independently
// (engine_walk.h): the same interactions, drawn in the same order, for
// every material of up to five stages of seven kinds (bump, diffuse and
// specular stages, the engine's black image as a diffuse or specular one,
// ambient stages with and without a reflection), for longer random ones,
// for a full material, and under both kinds of light.
TEST(InteractionWalk, TheModelDrawsAsTheEngineDoes) {
    using testing::ShaderStage;
    constexpr int Kinds = 7;
    const auto stageOf = [](int kind, int k) {
        const std::string image = "s" + std::to_string(k);
        switch (kind) {
            case 0:
                return ShaderStage{testing::SL_BUMP, image};
            case 1:
                return ShaderStage{testing::SL_DIFFUSE, image};
            case 2:
                return ShaderStage{testing::SL_SPECULAR, image};
            case 3:
                return ShaderStage{testing::SL_DIFFUSE, "_black"};
            case 4:
                return ShaderStage{testing::SL_SPECULAR, "_black"};
            case 5:
                return ShaderStage{testing::SL_AMBIENT, image};
            default:
                return ShaderStage{testing::SL_AMBIENT, image, true};
        }
    };
    int compared = 0, blackFilled = 0;
    const auto compare = [&](const std::vector<ShaderStage>& stages) {
        for (const bool noSpecular : {false, true}) {
            const auto engine = testing::EngineInteractions(stages, noSpecular);
            ASSERT_EQ(ModelWalk(stages, noSpecular), engine)
                << "a material of " << stages.size() << " stages, noSpecular " << noSpecular;
            for (const auto& in : engine) blackFilled += in.specularImage == "_black";
        }
        ++compared;
    };
    for (int length = 0; length <= 5; ++length) {
        int count = 1;
        for (int i = 0; i < length; ++i) count *= Kinds;
        for (int code = 0; code < count; ++code) {
            std::vector<ShaderStage> stages;
            for (int i = 0, c = code; i < length; ++i, c /= Kinds)
                stages.push_back(stageOf(c % Kinds, i));
            compare(stages);
        }
    }
    std::mt19937 random(43);
    for (int n = 0; n < 3000; ++n) {
        std::vector<ShaderStage> stages;
        for (int i = 0, length = 6 + random() % 20; i < length; ++i)
            stages.push_back(stageOf(random() % Kinds, i));
        compare(stages);
    }
    // Full: the engine adds no implicit stage.
    std::vector<ShaderStage> full(MaxStages, stageOf(1, 0));
    compare(full);
    full.pop_back();
    compare(full);
    EXPECT_GT(compared, 20000);
    EXPECT_GT(blackFilled, 0);
}

// Both walks on every material of the fuzzing corpus (tests/fuzz/material/).
TEST(InteractionWalk, TheModelDrawsAsTheEngineDoesOnTheFuzzInputs) {
    int materials = 0;
    for (const auto& file : std::filesystem::directory_iterator(
             std::filesystem::path(TAPIZOR_FUZZ_INPUTS) / "material")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        for (const testing::MaterialView& view : testing::ViewMaterials(text, Seven)) {
            if (!view.read) continue;
            for (const bool noSpecular : {false, true})
                EXPECT_EQ(ModelWalk(view.stages, noSpecular),
                          testing::EngineInteractions(view.stages, noSpecular))
                    << file.path() << " '" << view.name << "'";
            ++materials;
        }
    }
    EXPECT_GT(materials, 0);
}

// The engine draws this grime twice: once without shine (the black image
// filled the empty specular slot when the wall's interaction was
// submitted, so the specular stage submits once more), then with it. The
// copy keeps both, and the wall drawn flat once.
TEST(MaterialFiles, AGrimeDrawnTwiceStaysDrawnTwice) {
    const std::string grime =
        "textures/base_wall/b {\n\tbumpmap textures/base_wall/b_local\n"
        "\tdiffusemap textures/base_wall/b_d\n\tdiffusemap textures/sfx/grime_d\n"
        "\tspecularmap textures/sfx/grime_s\n}\n";
    const Rewritten out = CoverMaterials(grime, Seven);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.text,
              "textures/base_wall/b {\n\tbumpmap textures/base_wall/b_local\n"
              "\t{ blend diffusemap map _black }\n\tdiffusemap textures/sfx/grime_d\n"
              "\tspecularmap textures/sfx/grime_s\n\t{ blend bumpmap map _flat } { blend "
              "diffusemap map scale( textures/base_wall/b_d, 1, 1, 1, 1 ) forceHighQuality "
              "nopicmip }\n}\n");
    EXPECT_EQ(testing::WalkMismatch(grime, out.text, Seven), "");
    const auto view = testing::ViewMaterials(out.text, Seven);
    ASSERT_EQ(view.size(), 1u);
    int grimes = 0;
    for (const auto& in : testing::EngineInteractions(view[0].stages))
        grimes += in.diffuseImage == "textures/sfx/grime_d";
    EXPECT_EQ(grimes, 2);
    // Dropping the wall's stage instead would draw the grime once: the
    // restated engine sees that.
    const std::string dropped =
        "textures/base_wall/b {\n\tbumpmap textures/base_wall/b_local\n"
        "\tdiffusemap textures/sfx/grime_d\n\tspecularmap textures/sfx/grime_s\n"
        "\t{ blend bumpmap map _flat } { blend diffusemap map scale( textures/base_wall/b_d, 1, "
        "1, 1, 1 ) forceHighQuality nopicmip }\n}\n";
    EXPECT_NE(testing::WalkMismatch(grime, dropped, Seven), "");
    Rewritten droppedOut;
    droppedOut.text = dropped;
    droppedOut.changed = {"textures/base_wall/b"};
    droppedOut.pictures = {"textures/base_wall/b_d.tga"};
    EXPECT_NE(CheckCopy(grime, droppedOut, Seven), "");
}

// The engine keeps the first definition of a name, in load order: files by
// name, then within a file. A later one stays byte for byte and its
// pictures are not asked for; names compare as the engine files them.
TEST(MaterialFiles, OnlyTheDefinitionTheEngineKeepsChanges) {
    const std::string wall = "{ diffusemap textures/base_wall/first }\n";
    const std::string later = "Textures\\Base_Wall\\A.tga { diffusemap textures/caves/second }\n";
    const std::string twice = "textures/base_wall/a " + wall + later;
    Rewritten out = CoverMaterials(twice, Seven);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.text,
              "textures/base_wall/a { { blend diffusemap map scale( "
              "textures/base_wall/first, 1, 1, 1, 1 ) forceHighQuality nopicmip } }\n" +
                  later);
    EXPECT_EQ(out.pictures, std::vector<std::string>{"textures/base_wall/first.tga"});
    EXPECT_EQ(out.defines, std::vector<std::string>{"textures/base_wall/a"});
    // Defined by an earlier file: nothing of this one changes.
    const std::set<std::string> defined{"textures/base_wall/a"};
    out = CoverMaterials(twice + "textures/caves/b " + wall, Seven, {&defined, nullptr});
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.changed, std::vector<std::string>{"textures/caves/b"});
    EXPECT_TRUE(out.text.starts_with(twice)) << out.text;
    EXPECT_EQ(out.defines, std::vector<std::string>{"textures/caves/b"});
    // A later definition the game would refuse is no reason to leave the file.
    out = CoverMaterials(twice + "textures/base_wall/a { { { } } diffusemap textures/caves/x }\n",
                         Seven);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.changed, std::vector<std::string>{"textures/base_wall/a"});
    EXPECT_EQ(CanonicalName("Textures\\Base_Wall\\A.b.TGA"), "textures/base_wall/a.b");
}

// A wall whose picture is not in the textures folder keeps the game's own
// look: nothing of it changes; the other walls of its file do.
TEST(MaterialFiles, AWallWithoutItsPictureInPlaceIsLeftAsTheGameHasIt) {
    const std::string source =
        "a {\n\tbumpmap textures/base_wall/a_local\n\tdiffusemap textures/base_wall/a\n"
        "\tspecularmap textures/base_wall/a_s\n}\n"
        "b {\n\tbumpmap textures/base_wall/b_local\n\tdiffusemap textures/base_wall/b\n}\n"
        "c { diffusemap add( textures/base_wall/a, textures/base_wall/b ) }\n";
    const std::set<std::string> placed{"textures/base_wall/b.tga"};
    const Rewritten out = CoverMaterials(source, Seven, {nullptr, &placed});
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.changed, std::vector<std::string>{"b"});
    EXPECT_EQ(out.pictures, std::vector<std::string>{"textures/base_wall/b.tga"});
    EXPECT_EQ(out.text,
              "a {\n\tbumpmap textures/base_wall/a_local\n\tdiffusemap "
              "textures/base_wall/a\n\tspecularmap textures/base_wall/a_s\n}\n"
              "b {\n\tbumpmap _flat\n\t{ blend diffusemap map scale( "
              "textures/base_wall/b, 1, 1, 1, 1 ) forceHighQuality nopicmip }\n}\n"
              "c { diffusemap add( textures/base_wall/a, textures/base_wall/b ) }\n");
    EXPECT_EQ(CheckCopy(source, out, Seven, {nullptr, &placed}), "");
    // What it draws with every picture in place: the pictures whose being
    // in place decides it, changed material or not.
    const Rewritten all = CoverMaterials(source, Seven);
    EXPECT_EQ(all.candidates,
              (std::set<std::string>{"textures/base_wall/a.tga", "textures/base_wall/b.tga"}));
    EXPECT_EQ(CoverMaterials(source, Seven, {nullptr, &all.candidates}).text, all.text);
    const std::set<std::string> none;
    EXPECT_TRUE(CoverMaterials(source, Seven, {nullptr, &none}).changed.empty());
}

// A copy the check refuses names the line of the source, not of the copy
// (which lost a line above it here).
TEST(MaterialFiles, TheCheckNamesTheSourcesLine) {
    const std::string source =
        "a {\n\tbumpmap textures/base_wall/a_local\n\tdiffusemap textures/base_wall/a\n"
        "\tspecularmap textures/base_wall/a_s\n}\n\n"
        "b {\n\tdiffusemap textures/decals/b\n}\n";
    Rewritten out = CoverMaterials(source, Seven);
    ASSERT_EQ(out.error, "");
    const std::size_t at = out.text.find("textures/decals/b");
    ASSERT_NE(at, std::string::npos);
    out.text.insert(at, "@");
    EXPECT_EQ(CheckCopy(source, out, Seven),
              "line 8: the copy would not read: a character the game does not read (0x40)");
}

// The inputs fuzzing keeps (tests/fuzz/material/): read, and refused or
// changed only where the result says, as the fuzzer checks.
TEST(MaterialFiles, InputsFuzzingFoundAreHandled) {
    int seen = 0;
    for (const auto& file : std::filesystem::directory_iterator(
             std::filesystem::path(TAPIZOR_FUZZ_INPUTS) / "material")) {
        SCOPED_TRACE(file.path().filename().string());
        std::ifstream in(file.path(), std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        const Rewritten out = CoverMaterials(text, Seven);
        // A change the check had to refuse is a fault of the change.
        EXPECT_FALSE(out.error.starts_with("changing it would not keep")) << out.error;
        for (const std::string& left : out.leftAlone)
            EXPECT_EQ(left.find("': the copy would"), std::string::npos) << left;
        if (out.error.empty()) {
            EXPECT_EQ(out.changed.empty(), out.text == text);
            EXPECT_EQ(out.changed.empty(), out.pictures.empty());
            EXPECT_EQ(CheckCopy(text, out, Seven), "");
            EXPECT_EQ(testing::WalkMismatch(text, out.text, Seven), "");
        } else {
            EXPECT_EQ(out.text, "");
            EXPECT_TRUE(out.changed.empty());
            EXPECT_TRUE(out.pictures.empty());
        }
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace tapizor::material
