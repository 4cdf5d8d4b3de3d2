// The game's own data in data/: what the generators in tools/ made must load
// through the same readers the game uses.
#include "ScriptingFixture.h"
#include "engine/gxAnimation.h"
#include "engine/gxEmitter.h"
#include "engine/gxFontEx.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "engine/gxTextTable.h"
#include "platform/Image.h"
#include "platform/audio/Audio.h"
#include "src/Extended/FontRegistry.h"
#include "src/Extended/XMLDocument.h"
#include "support/ImageFiles.h"
#include "support/LevelData.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lualib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The data checked: the repository's, or, with KV_APP_DIR set, that
// application folder's (an author's copy of the data, as the game reads it).
std::string SourceData()
{
    const char* app = std::getenv("KV_APP_DIR");
    if (app && *app) return std::string(app) + "/data/";
    return ktest::SourceTree() + "/data/";
}

class GameDataTest : public ScriptingFixture {
protected:
    // Offers every file of a data folder ("Font", "Pictures/Menu") to the
    // engine under the names it is asked for: the data's own
    // ("data/Font/main.fnt") and the program's ("data\\Font\\main.fnt");
    // pictures as textures of their decoded size.
    void OfferFolder(const std::string& folder)
    {
        OfferFolderAs(folder, '/');
        OfferFolderAs(folder, '\\');
    }
    void OfferFolderAs(const std::string& folder, char slash)
    {
        for (const auto& entry : fs::directory_iterator(SourceData() + folder)) {
            const std::string file = entry.path().filename().string();
            const std::string bytes = ktest::ReadFile(entry.path().string());
            std::string name = "data/" + folder + "/" + file;
            for (char& c : name)
                if (c == '/') c = slash;
            if (entry.path().extension() != ".png" && entry.path().extension() != ".jpg") {
                fake.files[name] = bytes;
                continue;
            }
            platform::Image img;
            std::string error;
            ASSERT_TRUE(platform::DecodeImage(bytes.data(), bytes.size(), &img, &error)) << name << ": " << error;
            FakeGX::Texture t;
            t.w = t.imgW = img.width;
            t.h = t.imgH = img.height;
            fake.textureFiles[name] = t;
            if (slash == '/') pictures[name] = img;
        }
    }

    std::map<std::string, platform::Image> pictures;
};

} // namespace

TEST_F(GameDataTest, EveryRegistryFontLoadsWithEveryPrintableLetter)
{
    OfferFolder("Font");
    ClearFonts();
    RegisterGameFonts();
    const char* names[] = {"Default",      "Default1", "Default14",    "Arial20",      "Arial18",
                           "Schoolbook20", "Nic",      "CenturySch24", "WindowText28", "Main"};
    for (const char* name : names) {
        FontPtr font = FindFont(name);
        ASSERT_TRUE(font) << name;
        ASSERT_NE(font->GetTexture(), 0u) << name;
        const int w = fake.Texture_Width(font->GetTexture(), true), h = fake.Texture_Height(font->GetTexture(), true);
        EXPECT_GT(font->GetHeight(), 10.0f) << name;
        for (int c = 0x20; c <= 0x7E; ++c) {
            gxSprite* letter = font->GetLetter((unsigned char)c);
            ASSERT_NE(letter, nullptr) << name << " has no letter " << char(c);
            float x, y, lw, lh;
            letter->GetTextureRect(&x, &y, &lw, &lh);
            EXPECT_TRUE(x >= 0 && y >= 0 && lw > 0 && lh > 0 && x + lw <= float(w) && y + lh <= float(h))
                << name << " letter " << char(c) << " lies outside its picture";
            // Text runs at the face's advance once the program's tracking is added.
            EXPECT_GT(lw + font->GetPreWidth((unsigned char)c) + font->GetPostWidth((unsigned char)c) +
                          font->GetTracking(),
                      0.0f)
                << name << " letter " << char(c);
        }
        EXPECT_GT(font->GetLineWidth("Wg"), font->GetLineWidth("W")) << name;
    }
    // Every picture has transparent ground and drawn letters.
    ASSERT_EQ(pictures.size(), 9u);
    for (const auto& [file, img] : pictures) {
        size_t opaque = 0;
        for (uint32_t p : img.pixels) opaque += (p >> 24) == 0xFF;
        EXPECT_EQ(img.pixels[0] >> 24, 0u) << file;
        EXPECT_GT(opaque, 500u) << file;
    }
    EXPECT_TRUE(fake.log.empty()) << fake.log.front();
    ClearFonts();
}

TEST_F(GameDataTest, ParticleFilesLoadAndEmit)
{
    OfferFolder("ParticleSystem");
    const char* files[] = {"ObjectMoveTail.psi", "HintNew.psi",    "FlyMoney.psi", "notes_left.psi", "notes_right.psi",
                           "notes_up.psi",       "notes_down.psi", "sparkle.psi",  "dust.psi",       "fireflies.psi"};
    for (const char* file : files) {
        const std::string name = std::string("data/ParticleSystem/") + file;
        gxEmitter emitter(name.c_str(), nullptr);
        const gxEmitterSettings& s = emitter.GetSettings();
        EXPECT_GT(s.emission, 0) << file;
        EXPECT_EQ(s.lifetime, -1.0f) << file << ": runs until halted";
        EXPECT_TRUE(s.particleLifeMin > 0 && s.particleLifeMin <= s.particleLifeMax) << file;
        EXPECT_TRUE(s.speedMin <= s.speedMax && s.sizeStart > 0 && s.colorStart.a > 0) << file;
        emitter.StartAt(100, 100);
        for (int i = 0; i < 30; ++i) emitter.Advance(1.0f / 30);
        EXPECT_GT(emitter.GetParticlesAlive(), 0) << file;
    }
    EXPECT_TRUE(fake.log.empty()) << fake.log.front();
}

TEST_F(GameDataTest, ResourceScriptGivesTheCursorsAndParticleSprites)
{
    OfferFolder("Resource");
    OfferFolder("Cursor");
    OfferFolder("ParticleSystem");
    gxResourceLibrary lib("data/Resource/main.res");
    ASSERT_TRUE(lib.ScriptRead());
    EXPECT_TRUE(lib.LoadAll(1));
    for (const char* name : {"ZoneHighlightParticle", "HintNewParticle", "NotesParticle"}) {
        gxSprite* sprite = lib.FindSprite(name);
        ASSERT_NE(sprite, nullptr) << name;
        ASSERT_NE(sprite->GetTexture(), 0u) << name;
        float x, y, w, h, hx, hy;
        sprite->GetTextureRect(&x, &y, &w, &h);
        sprite->GetHotSpot(&hx, &hy);
        EXPECT_TRUE(w > 0 && x + w <= sprite->GetTextureWidth() && y + h <= sprite->GetTextureHeight()) << name;
        EXPECT_TRUE(hx == w / 2 && hy == h / 2) << name << ": particles turn about their middle";
    }
    struct Cursor {
        const char* name;
        int frames;
        float hotX, hotY;
    } cursors[] = {{"CursorArrow", 1, 1, 1},
                   {"CursorArrowAnimation", 8, 1, 1},
                   {"CursorZoom", 1, 12, 12},
                   {"CursorArms", 1, 11, 1}};
    for (const Cursor& c : cursors) {
        gxAnimation* anim = lib.FindAnimation(c.name);
        ASSERT_NE(anim, nullptr) << c.name;
        ASSERT_NE(anim->GetTexture(), 0u) << c.name;
        EXPECT_EQ(anim->GetFrames(), c.frames) << c.name;
        EXPECT_GT(anim->GetSpeed(), 0.0f) << c.name;
        float hx, hy;
        anim->GetHotSpot(&hx, &hy);
        EXPECT_TRUE(hx == c.hotX && hy == c.hotY) << c.name;
    }
    // The hot spots point at drawn pixels.
    EXPECT_GT(pictures["data/Cursor/arrow.png"].pixels[1 * 32 + 1] >> 24, 128u);
    EXPECT_GT(pictures["data/Cursor/arms.png"].pixels[2 * 32 + 11] >> 24, 128u);
    EXPECT_TRUE(fake.log.empty()) << fake.log.front();
}

TEST_F(GameDataTest, SoundsAndMusicDecode)
{
    const char* files[] = {"Sound/hint.ogg",
                           "Sound/mouse_punish.wav",
                           "Sound/36_suck_money_1.ogg",
                           "Sound/36_suck_money_2.ogg",
                           "Sound/OnButtonPress.wav",
                           "Sound/MouseOver.wav",
                           "Sound/logo.ogg",
                           "Music/theme.ogg",
                           "Music/level.ogg",
                           "Sound/found.wav",
                           "Sound/tool.wav",
                           "Sound/tool_use.wav",
                           "Sound/wrong.wav",
                           "Sound/photo.wav",
                           "Sound/win.ogg"};
    for (const char* file : files) {
        std::string problem;
        audio::SourcePtr source = audio::openSource(SourceData() + file, &problem);
        ASSERT_TRUE(source) << file << ": " << problem;
        const audio::Format f = source->format();
        EXPECT_GT(f.sampleRate, 0) << file;
        EXPECT_GT(source->length(), f.sampleRate / 50) << file;
        EXPECT_LT(source->length(), int64_t(f.sampleRate) * 30) << file;
    }
    // The window icon is a picture with transparent corners.
    const std::string bytes = ktest::ReadFile(SourceData() + "icon.png");
    platform::Image icon;
    std::string error;
    ASSERT_TRUE(platform::DecodeImage(bytes.data(), bytes.size(), &icon, &error)) << error;
    EXPECT_EQ(icon.pixels[0] >> 24, 0u);
    EXPECT_EQ(icon.pixels[size_t(icon.width) * size_t(icon.height) / 2 + size_t(icon.width) / 4] >> 24, 0xFFu);
}

namespace {

// Every file below data/ whose extension is `ext`, as paths relative to data/.
std::vector<std::string> DataFiles(const std::string& ext)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(SourceData()))
        if (entry.is_regular_file() && entry.path().extension() == ext)
            out.push_back(fs::relative(entry.path(), SourceData()).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(GameDataTest, ResourceScriptGivesEveryScreenPicture)
{
    OfferFolder("Resource");
    for (const char* folder : {"Pictures/Logo", "Pictures/Load", "Pictures/Menu", "Pictures/Phone", "Pictures/Panel"})
        OfferFolder(folder);
    gxResourceLibrary lib("data/Resource/main.res");
    ASSERT_TRUE(lib.ScriptRead());
    // name, width, height, hot spot: the logo screens and the credits draw at
    // the hot spot, the load screen lines its bar up from the top-left corner.
    struct Shape {
        const char* name;
        float w, h, hotX, hotY;
    } shapes[] = {{"DistrLogo", 440, 220, 220, 110},    {"TavikLogo", 440, 220, 220, 110},
                  {"TavikLogoMini", 220, 110, 110, 55}, {"KvLogoMini", 360, 140, 180, 70},
                  {"LoadBackground", 1024, 768, 0, 0},  {"LoadPart", 1, 14, 0, 0},
                  {"LoadBorder", 880, 24, 0, 0},        {"PhoneBttnHintOff", 64, 64, 0, 0}};
    for (const Shape& s : shapes) {
        gxSprite* sprite = lib.FindSprite(s.name);
        ASSERT_NE(sprite, nullptr) << s.name;
        ASSERT_NE(sprite->GetTexture(), 0u) << s.name;
        float x, y, w, h, hx, hy;
        sprite->GetTextureRect(&x, &y, &w, &h);
        sprite->GetHotSpot(&hx, &hy);
        EXPECT_TRUE(w == s.w && h == s.h && hx == s.hotX && hy == s.hotY) << s.name;
    }
    // The progress bar of 870 columns from x = 88 ends inside the border.
    EXPECT_LE(88 + 870, 83 + 880 * 1.005f - 5);
    // Buttons: three faces of one size in one picture, within it.
    for (const char* kind : {"MenuButton", "SmallButton", "PanelButton", "PhoneBttnHint", "PhoneTab", "PhoneArrowLeft",
                             "PhoneArrowRight"}) {
        float firstW = -1, firstH = -1;
        for (const char* state : {"Up", "Over", "Down"}) {
            const std::string name = std::string(kind) + state;
            gxSprite* sprite = lib.FindSprite(name.c_str());
            ASSERT_NE(sprite, nullptr) << name;
            ASSERT_NE(sprite->GetTexture(), 0u) << name;
            float x, y, w, h;
            sprite->GetTextureRect(&x, &y, &w, &h);
            if (firstW < 0) firstW = w, firstH = h;
            EXPECT_TRUE(w == firstW && h == firstH) << name;
            EXPECT_TRUE(x + w <= sprite->GetTextureWidth() && y + h <= sprite->GetTextureHeight()) << name;
        }
    }
    gxAnimation* timer = lib.FindAnimation("HintTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->GetFrames(), 16);
    EXPECT_NE(timer->GetTexture(), 0u);
    // Pictures the program asks for by texture name.
    for (const char* texture : {"PhoneBigBlack", "PhoneWallBig01", "PhoneHold", "Marker", "PanelBackground"})
        EXPECT_NE(lib.FindTexture(texture, 0), 0u) << texture;
    // The body leaves the wallpaper's place (36, 27, 190 x 340) open and is as
    // wide as the wallpaper's right edge needs; the task lines (50 to 210)
    // end inside it.
    const platform::Image& body = pictures["data/Pictures/Phone/body.png"];
    const platform::Image& wall = pictures["data/Pictures/Phone/wallpaper.png"];
    EXPECT_TRUE(wall.width == 190 && wall.height == 340) << wall.width << " x " << wall.height;
    // Dark, under the phone's pale task lines.
    double luma = 0;
    for (uint32_t p : wall.pixels)
        luma += (((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000.0;
    EXPECT_LT(luma / double(std::max<size_t>(wall.pixels.size(), 1)), 80.0)
        << "data/Pictures/Phone/wallpaper.png (\"PhoneWallBig01\") is too light: the task lines are pale letters "
           "on it; draw it dark";
    EXPECT_EQ(body.pixels[size_t(27 + 170) * body.width + 36 + 95] >> 24, 0u);
    EXPECT_EQ(body.pixels[size_t(27 + 170) * body.width + 36 + 185] >> 24, 0u);
    EXPECT_EQ(body.pixels[size_t(600) * body.width + 20] >> 24, 0xFFu);
    EXPECT_TRUE(fake.log.empty()) << fake.log.front();
}

TEST_F(GameDataTest, PhoneLayoutNamesItsButtonsWithKnownSprites)
{
    OfferFolder("Resource");
    gxResourceLibrary lib("data/Resource/main.res");
    ASSERT_TRUE(lib.ScriptRead());
    XMLDocument doc("Phone");
    ASSERT_TRUE(doc.Load(SourceData() + "Screens/Phone.xml"));
    std::set<std::string> seen, messages;
    const std::set<std::string> fonts = {"Default",      "Default1", "Default14",    "Arial20",      "Arial18",
                                         "Schoolbook20", "Nic",      "CenturySch24", "WindowText28", "Main"};
    auto number = [](const std::string& v) {
        double d = 0;
        return ktest::LevelNumber(v, &d);
    };
    for (const auto& element : doc.GetRoot()->ChildElements()) {
        seen.insert(element->GetName());
        messages.insert(element->GetAttribute("message"));
        for (const char* attr : {"x", "y"})
            EXPECT_TRUE(number(element->GetAttribute(attr)))
                << "data/Screens/Phone.xml: " << element->GetName() << " " << attr << "=\""
                << element->GetAttribute(attr) << "\": write the button's place as a number";
        for (const auto& child : element->ChildElements()) {
            if (child->GetName() != "caption") continue;
            EXPECT_EQ(fonts.count(child->GetAttribute("font")), 1u)
                << "data/Screens/Phone.xml: the caption of " << element->GetName() << " names the font \""
                << child->GetAttribute("font") << "\": name one of the font registry (docs/CONTENT.md)";
        }
        for (const char* attr : {"sprite_up", "sprite_over", "sprite_down"}) {
            const std::string sprite = element->GetAttribute(attr);
            EXPECT_NE(lib.FindSprite(sprite.c_str()), nullptr) << element->GetName() << " " << attr << " " << sprite;
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"button_screen", "button_left", "button_right", "button_hint",
                                           "button_inventory", "button_item_list"}));
    // The phone acts on these messages itself.
    for (const char* m : {"Screen", "Left", "Right", "SOS"}) EXPECT_EQ(messages.count(m), 1u) << m;
}

TEST_F(GameDataTest, EveryTextKeyTheDataUsesIsInTheStringTable)
{
    fake.files["data/Text/English.txt"] = ktest::ReadFile(SourceData() + "Text/English.txt");
    gxTextTable table("data/Text/English.txt");
    EXPECT_TRUE(fake.log.empty()) << fake.log.front();
    std::set<std::string> keys = {
        "LOADING", "PRESS_ANY_KEY", "PAUSE", "NO_IMAGES", "GAME_TITLE", "PRODUCERS", "PROJECT_MANAGER", "LEAD_ARTIST",
        "SCENARIO", "GAME_DESIGNER", "PROGRAMMERS", "ARTISTS", "QA_TESTERS", "MUSIC_AND_SOUND_FX", "COMPOSER",
        "SPECIAL_THANKS_TO", "WARNING",
        // the save code's messages
        "SAVE_FAILED", "SAVE_FOLDER_MOVED", "SAVE_PROGRESS_BROUGHT", "PROFILES_LIST_NOT_SAVED", "SAVE_TOO_LARGE",
        "SAVE_PROGRESS_CONFLICT", "SAVE_PROGRESS_KEPT", "SAVE_FOLDER_NOT_MOVED", "SAVE_PROGRESS_CHANGED",
        "PROFILE_RENAMED", "SAVE_FOLDER_UNREAD", "SAVE_FOLDER_LIST_UNREAD", "SAVE_FOLDER_CHOICE_UNKNOWN",
        "SAVE_PROGRESS_LEFT_APART", "SAVE_PROGRESS_NOT_BROUGHT", "SAVE_FOLDER_NOT_LISTED", "PROFILE_DELETED_KEPT"};
    // Keys are the scripts' quoted upper-case words and the layout's captions.
    // A level's tool shows the caption "TOOL_" and its name in capitals on
    // the phone's gallery page (Phone.lua's GetTextTool).
    const std::regex luaKey("\"([A-Z][A-Z0-9_]*[A-Z0-9])\""), xmlKey("text_alias=\"([^\"]*)\""),
        toolName("tool\\s*=\\s*\\{\\s*name\\s*=\\s*\"([^\"]+)\"");
    std::map<std::string, std::string> from; // key -> the file that needs it
    for (const std::string& file : DataFiles(".lua")) {
        const std::string text = ktest::ReadFile(SourceData() + file);
        // "data/Lua/Levels/Level1.lua:12" for a match.
        auto where = [&text, &file](const std::smatch& m) {
            return "data/" + file + ":" + std::to_string(1 + std::count(text.begin(), m[0].first, '\n'));
        };
        for (std::sregex_iterator it(text.begin(), text.end(), luaKey), end; it != end; ++it)
            from.emplace((*it)[1], where(*it));
        for (std::sregex_iterator it(text.begin(), text.end(), toolName), end; it != end; ++it) {
            std::string key = "TOOL_" + std::string((*it)[1]);
            for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
            from.emplace(key, where(*it) + " (its tool's caption in the phone's gallery)");
        }
    }
    for (const auto& entry : from) keys.insert(entry.first);
    const std::string layout = ktest::ReadFile(SourceData() + "Screens/Phone.xml");
    for (std::sregex_iterator it(layout.begin(), layout.end(), xmlKey), end; it != end; ++it) keys.insert((*it)[1]);
    EXPECT_GT(keys.size(), 60u);
    for (const std::string& key : keys) {
        const char* value = table.Lookup(key.c_str());
        EXPECT_TRUE(value && *value) << "no text for " << key << (from.count(key) ? ", used by " + from[key] : "")
                                     << ": add a line " << key << " = \"...\" to data/Text/English.txt";
    }
}

namespace {

// What the game binds in Lua, as docs/LUA_API.md lists it (a test of the
// game holds the list to what the game binds): the global names (functions,
// objects, classes) and every method of its classes.
struct GameApi {
    std::set<std::string> globals, methods;
};

const GameApi& Api()
{
    static const GameApi api = [] {
        GameApi a;
        std::istringstream lines(ktest::ReadFile(ktest::SourceTree() + "/docs/LUA_API.md"));
        const std::regex name("`([A-Za-z_][A-Za-z_0-9]*)");
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("| `", 0) != 0) continue;
            const std::string first = line.substr(1, line.find('|', 1) - 1);
            for (std::sregex_iterator it(first.begin(), first.end(), name), end; it != end; ++it)
                a.globals.insert((*it)[1]);
            const size_t listed = line.find("Methods:");
            if (listed == std::string::npos) continue;
            const std::string rest = line.substr(listed);
            for (std::sregex_iterator it(rest.begin(), rest.end(), name), end; it != end; ++it)
                a.methods.insert((*it)[1]);
        }
        return a;
    }();
    return api;
}

// Stand-ins for what the game binds, so that a script's callbacks run in
// plain Lua: every global the game has is an object that can be called and
// has every method of the game's classes; whatever they give is such an
// object again, which takes arithmetic (as 0), comparisons (as false) and
// joining to text. A name the game does not have stays nil, and a method
// none of its classes has fails when called, as in the game. TimerDoString
// and GTimerDoString record the text they are given and where from
// (KV_TIMER_TEXTS). Every call may run some million instructions (a loop
// on a stand-in's answer would not end).
const char kStandIns[] = R"lua(
local globals, methods = ...
local mt = {}
local function new() return setmetatable({}, mt) end
local function method() return new() end
local function zero() return 0 end
local function text(v) if getmetatable(v) == mt then return "(stand-in)" end return tostring(v) end
for _, e in ipairs({"__add", "__sub", "__mul", "__div", "__mod", "__pow", "__unm", "__len"}) do mt[e] = zero end
mt.__concat = function(a, b) return text(a) .. text(b) end
mt.__lt = function() return false end
mt.__le = function() return false end
mt.__tostring = function() return "(stand-in)" end
mt.__call = function() return new() end
mt.__index = function(_, k)
    if methods[k] then return method end
    -- A field (a vector's x) reads as a stand-in; called, it is a method
    -- that no class of the game has.
    local m = {}
    for e, f in pairs(mt) do m[e] = f end
    m.__call = function()
        error("the game has no method " .. tostring(k) .. " (docs/LUA_API.md lists the methods of its classes)", 2)
    end
    return setmetatable({}, m)
end
for name in pairs(globals) do
    if rawget(_G, name) == nil then _G[name] = new() end
end
KV_TIMER_TEXTS = {}
local function record(name, text)
    local info = debug.getinfo(3, "Sl") or {}
    KV_TIMER_TEXTS[#KV_TIMER_TEXTS + 1] =
        {name = name, text = text, source = info.short_src or "?", line = info.currentline or 0}
    return new()
end
-- Not tail calls: the caller's line is two levels up.
TimerDoString = function(text) local r = record("TimerDoString", text) return r end
GTimerDoString = function(text) local r = record("GTimerDoString", text) return r end
KV_STANDIN = new
local spent = 0
KV_BUDGET = function() spent = 0 end
debug.sethook(function()
    spent = spent + 1
    if spent > 2000 then error("the call runs too long with the stand-ins", 2) end
end, "", 1000)
)lua";

// A bare Lua state (the standard libraries only) in which the data's scripts
// run as plain Lua: the game's start-up script and the screen and level files
// only define functions and tables, so they run without the game.
class DataLua {
public:
    DataLua()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
    }
    ~DataLua() { lua_close(L); }
    DataLua(const DataLua&) = delete;
    DataLua& operator=(const DataLua&) = delete;

    // Runs a file below data/ ("Lua/GameInit.lua"); the error text, or "".
    std::string RunFile(const std::string& file)
    {
        const std::string path = SourceData() + file;
        const bool loaded = luaL_loadfile(L, path.c_str()) == LUA_OK;
        if (!loaded || lua_pcall(L, 0, 0, 0) != LUA_OK) {
            std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return Told(file, e, !loaded);
        }
        return "";
    }
    // Lua's error about a file below data/ as the data tests tell it: the
    // file and the line Lua names, what goes wrong and what to change.
    static std::string Told(const std::string& file, const std::string& error, bool loading)
    {
        int line = 0;
        std::string fix;
        const std::string what = ktest::LuaProblem(fs::path(file).filename().string(), error, loading, &line, &fix);
        return "data/" + file + ":" + std::to_string(std::max(line, 1)) + ": " + what + ": " + fix + ".";
    }
    // Runs a chunk that returns one string.
    std::string Eval(const std::string& chunk)
    {
        std::string out = "error";
        if (luaL_loadstring(L, chunk.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
            out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        else out += ": " + std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return out;
    }
    // Remembers every global's value, to see what a run changes.
    void Snapshot()
    {
        Eval("KV_BEFORE = {} for k, v in pairs(_G) do KV_BEFORE[k] = v end KV_BEFORE.KV_BEFORE = true return ''");
    }
    // The globals a run added or changed since the snapshot, "name=type" each.
    std::vector<std::string> Changed()
    {
        const std::string s =
            Eval("local t = {} for k, v in pairs(_G) do if KV_BEFORE[k] ~= v and k ~= 'KV_BEFORE' then "
                 "t[#t + 1] = tostring(k) .. '=' .. type(v) end end table.sort(t) "
                 "return table.concat(t, ' ')");
        std::vector<std::string> out;
        std::istringstream in(s);
        for (std::string w; in >> w;) out.push_back(w);
        return out;
    }
    // The callbacks of the standard table (SCREEN_CALLBACKS or LEVEL_CALLBACKS)
    // that the global names hold otherwise than the standard, sorted.
    std::string Overridden(const std::string& table)
    {
        return Eval("local t = {} for k, f in pairs(" + table +
                    ") do if _G[k] ~= f then t[#t + 1] = k end end "
                    "table.sort(t) return table.concat(t, ' ')");
    }
    std::string Global(const std::string& name) { return Eval("return tostring(" + name + ")"); }

    // Puts the stand-ins of the game's bindings in the state (after the
    // start-up script ran: what it defines stays its own).
    void UseStandIns()
    {
        if (luaL_loadstring(L, kStandIns) != LUA_OK) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_pop(L, 1);
            return;
        }
        for (const std::set<std::string>* names : {&Api().globals, &Api().methods}) {
            lua_newtable(L);
            for (const std::string& n : *names) {
                lua_pushboolean(L, 1);
                lua_setfield(L, -2, n.c_str());
            }
        }
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }

    // Calls the load callback `name` as the game does, with a stand-in of the
    // screen or play field (also the global play_field). "" when it returns;
    // otherwise Lua's error and, in `line`, the line of the innermost call in
    // `file` (a file below data/), or 0.
    std::string RunLoad(const std::string& name, const std::string& file, int* line)
    {
        const std::string chunk = R"lua(
            local name, file = ...
            local field = KV_STANDIN()
            if name == "OnScenePreLoad" then play_field = field end
            local where = 0
            KV_BUDGET()
            local ok, e = xpcall(function() _G[name](field) end, function(e)
                for level = 2, 100 do
                    local info = debug.getinfo(level, "Sl")
                    if not info then break end
                    if info.currentline > 0 and ("/" .. info.short_src):sub(-#file - 1) == "/" .. file then
                        where = info.currentline
                        break
                    end
                end
                return tostring(e)
            end)
            if ok then return "" end
            return where .. "\t" .. e)lua";
        std::string out;
        if (luaL_loadstring(L, chunk.c_str()) == LUA_OK) {
            lua_pushstring(L, name.c_str());
            lua_pushstring(L, file.c_str());
            if (lua_pcall(L, 2, 1, 0) == LUA_OK) out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            else out = "0\t" + std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        }
        lua_pop(L, 1);
        *line = 0;
        if (out.empty()) return "";
        const size_t tab = out.find('\t');
        *line = std::atoi(out.substr(0, tab).c_str());
        return out.substr(tab + 1);
    }

    lua_State* L;
};

const char* const kInit = "Lua/GameInit.lua";

// The file below data/ that a path of the game names, when the path is in
// the one form the sample data writes: "data/" and the file's own spelling.
std::string DataFileOf(const std::string& gamePath)
{
    return ktest::DataFileOf(SourceData(), gamePath);
}

} // namespace

// Screen and level scripts are run again whenever their screen gets the
// focus back, so running one must only (re)define functions; and each one
// has every callback its screen calls. The files are found the way the game
// finds them: the screens and GAME_LEVELS of GameInit.lua, and the two
// scripts the program opens itself.
TEST_F(GameDataTest, ScriptsCompileAndDefineOnlyTheirCallbacks)
{
    const std::vector<std::string> level = {"OnScenePreLoad",
                                            "OnSceneFree",
                                            "OnMouseMove",
                                            "OnObjectMouseEnter",
                                            "OnObjectMouseLeave",
                                            "DefaultOnObjectMouseEnter",
                                            "OnUpdate",
                                            "OnObjectMouseDown",
                                            "OnObjectMouseUp",
                                            "OnToolApply",
                                            "OnObjectFound",
                                            "OnObjectReachPanel",
                                            "OnSetTool",
                                            "OnToolFound",
                                            "GetFindableObjects",
                                            "GetAdditionalHintObjects",
                                            "HintCloseButton",
                                            "GetHintZ",
                                            "IsExistMiniGame",
                                            "DefaultOnScreenShown",
                                            "OnWin",
                                            "OnWinLevel",
                                            "OnButtonPress",
                                            "IsPhotoObjects",
                                            "StartLevelById",
                                            "LevelDescription"};
    const std::vector<std::string> screen = {"OnSceneLoad",          "OnGainFocus",        "OnLostFocus",
                                             "OnScreenShown",        "OnUpdate",           "OnMouseMove",
                                             "OnObjectMouseEnter",   "OnObjectMouseLeave", "DefaultOnObjectMouseEnter",
                                             "OnObjectMouseDown",    "OnObjectMouseUp",    "OnObjectRightMouseDown",
                                             "OnObjectRightMouseUp", "OnToolApply",        "OnSetTool",
                                             "OnButtonPress",        "OnButtonMouseEnter", "OnButtonMouseLeave",
                                             "IsExistMiniGame",      "SkipMinigameEnable"};
    std::map<std::string, std::vector<std::string>> expected = {
        {kInit,
         {"PrecacheAnimationResources", "PrecacheGameResources", "PreloadSounds", "PrecacheMenuResources",
          "ExitToMainMenu", "AppFocusLost", "AppFocusGain", "DisplayMessage", "Screen_UseStandardCallbacks",
          "Level_UseStandardCallbacks"}},
        {"Lua/Screens/Panel.lua",
         {"PanelOnSceneLoad", "PanelOnUpdate", "PanelOnGainFocus", "PanelOnLostFocus", "PanelOnButtonPress"}},
        {"Lua/Screens/Phone.lua", {"PhoneOnSceneLoad", "PhoneOnButtonPress", "GetTextTool", "OnPhotographing"}},
    };
    std::map<std::string, std::string> kind; // file -> "screen" or "level"
    {
        DataLua lua;
        ASSERT_EQ(lua.RunFile(kInit), "") << "(data/" << kInit << " must run on its own)";
        for (const char* name : {"MAIN_MENU_SCRIPT", "OPTIONS_SCRIPT", "CREDITS_SCRIPT"}) {
            const std::string path = lua.Global(name), file = DataFileOf(path);
            ASSERT_NE(file, "") << name << " in data/" << kInit << " is \"" << path
                                << "\": write it as the file's own path below data/, with / and its letter case";
            expected[file] = screen;
            kind[file] = "screen";
        }
        const int levels = std::stoi(lua.Eval("return tostring(#GAME_LEVELS)"));
        ASSERT_GE(levels, 1) << "GAME_LEVELS in data/" << kInit << " names no level";
        for (int i = 1; i <= levels; ++i) {
            const std::string path = lua.Eval("return tostring(GAME_LEVELS[" + std::to_string(i) + "])");
            const std::string file = DataFileOf(path);
            ASSERT_NE(file, "") << "GAME_LEVELS[" << i << "] in data/" << kInit << " is \"" << path
                                << "\", which is no file below data/: write the level script's path as it is on "
                                   "disk (data/Lua/Levels/LevelN.lua, with / and its letter case)";
            expected[file] = level;
            kind[file] = "level";
        }
    }
    for (const std::string& file : DataFiles(".lua"))
        EXPECT_EQ(expected.count(file), 1u)
            << "data/" << file << " is neither a screen of data/" << kInit << " nor a level of its GAME_LEVELS: "
            << "append \"data/" << file << "\" to GAME_LEVELS in data/" << kInit << " (see docs/CONTENT.md, "
            << "\"How to add a level\"), or remove the file";
    std::set<std::string> broken; // told once, here or (a level) by the level checks with its line
    for (const auto& [file, callbacks] : expected) {
        DataLua lua;
        if (file != kInit) {
            ASSERT_EQ(lua.RunFile(kInit), "");
        }
        lua.Snapshot();
        if (const std::string error = lua.RunFile(file); !error.empty()) {
            broken.insert(file);
            if (kind[file] != "level") ADD_FAILURE() << error;
            continue;
        }
        for (const std::string& change : lua.Changed())
            if (file != kInit && change.find("=function") == std::string::npos)
                ADD_FAILURE() << "data/" << file << " sets the global " << change
                              << " when it runs: the file runs again whenever its screen gets the focus back, "
                                 "so it may only define functions (keep state in a table made by its load callback)";
        for (const std::string& name : callbacks)
            EXPECT_EQ(lua.Global(name).rfind("function", 0), 0u)
                << "data/" << file << " lacks " << name << ": start the file with "
                << (kind[file] == "level" ? "Level_UseStandardCallbacks()" : "Screen_UseStandardCallbacks()")
                << " (data/" << kInit << ") or define it";
    }
    // What a file overrides is its own: after every other file of its kind has
    // run, running it again leaves the same callbacks standard as a fresh run.
    for (const auto& [file, k] : kind) {
        if (broken.count(file)) continue;
        const std::string table = k == "level" ? "LEVEL_CALLBACKS" : "SCREEN_CALLBACKS";
        DataLua fresh, after;
        ASSERT_EQ(fresh.RunFile(kInit), "");
        ASSERT_EQ(after.RunFile(kInit), "");
        ASSERT_EQ(fresh.RunFile(file), "");
        for (const auto& [other, otherKind] : kind)
            if (other != file && otherKind == k && !broken.count(other)) {
                ASSERT_EQ(after.RunFile(other), "");
            }
        ASSERT_EQ(after.RunFile(file), "");
        EXPECT_EQ(after.Overridden(table), fresh.Overridden(table))
            << "data/" << file << " keeps another " << k << "'s callbacks: start it with "
            << (k == "level" ? "Level_UseStandardCallbacks()" : "Screen_UseStandardCallbacks()");
    }
}

namespace {

// A token of a Lua script: a name, a quoted text (its source, quotes and
// all) or anything else; comments are left out.
struct LuaToken {
    enum Kind { Name, Text, Other } kind;
    std::string text;
    int line;
};

std::vector<LuaToken> LuaTokens(const std::string& src)
{
    std::vector<LuaToken> out;
    const size_t n = src.size();
    size_t i = 0;
    int line = 1;
    // "[[", "[==[" ...: the number of '=' or -1.
    auto longLevel = [&](size_t at) {
        size_t j = at + 1;
        while (j < n && src[j] == '=') ++j;
        return at < n && src[at] == '[' && j < n && src[j] == '[' ? int(j - at - 1) : -1;
    };
    auto skipLong = [&](size_t at, int level) {
        const std::string close = "]" + std::string(size_t(level), '=') + "]";
        const size_t e = src.find(close, at + size_t(level) + 2);
        const size_t end = e == std::string::npos ? n : e + close.size();
        line += int(std::count(src.begin() + long(at), src.begin() + long(end), '\n'));
        return end;
    };
    auto is = [&](size_t at, char c) { return at < n && src[at] == c; };
    while (i < n) {
        const char c = src[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            ++line, ++i;
        } else if (std::isspace(u)) {
            ++i;
        } else if (c == '-' && is(i + 1, '-')) {
            if (const int level = longLevel(i + 2); level >= 0) i = skipLong(i + 2, level);
            else
                while (i < n && src[i] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            const int at = line;
            size_t j = i + 1;
            while (j < n && src[j] != c && src[j] != '\n') {
                if (src[j] == '\\' && j + 1 < n) line += src[++j] == '\n';
                ++j;
            }
            out.push_back({LuaToken::Text, src.substr(i, j + 1 - i), at});
            i = j + 1;
        } else if (const int level = longLevel(i); level >= 0) {
            const int at = line;
            const size_t end = skipLong(i, level);
            out.push_back({LuaToken::Text, src.substr(i, end - i), at});
            i = end;
        } else if (std::isalpha(u) || c == '_') {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_')) ++j;
            out.push_back({LuaToken::Name, src.substr(i, j - i), line});
            i = j;
        } else if (std::isdigit(u)) {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(src[j])) || src[j] == '.' ||
                             ((src[j] == '-' || src[j] == '+') && std::strchr("eEpP", src[j - 1]))))
                ++j;
            out.push_back({LuaToken::Other, src.substr(i, j - i), line});
            i = j;
        } else {
            const size_t len = c == '.' && is(i + 1, '.') ? (is(i + 2, '.') ? 3 : 2) : 1;
            out.push_back({LuaToken::Other, src.substr(i, len), line});
            i += len;
        }
    }
    return out;
}

bool IsTimerText(const LuaToken& t)
{
    return t.kind == LuaToken::Name && (t.text == "TimerDoString" || t.text == "GTimerDoString");
}

const char kTimerFix[] = "built text may hold what the player typed, which would run as Lua: write the text out as "
                         "one quoted text, or queue a named function with Timer(\"Name\", seconds, timer) instead";

// TimerDoString and GTimerDoString run Lua text: they may be given only text
// written out in a script as it stands, and it must compile. Two looks: the
// scripts' source, where every call must give one quoted text; and the
// scripts run with the stand-ins (each file's callbacks and functions
// called), where the text the stand-in gets, however it was made, must be a
// quoted text of the data's scripts. One fault per line, with the file, the
// line and the fix.
std::vector<std::string> TimerTextFaults()
{
    std::vector<std::string> faults;
    std::set<std::string> told; // "file:line"
    auto fault = [&](const std::string& file, int line, const std::string& what) {
        const std::string at = "data/" + file + ":" + std::to_string(line);
        if (told.insert(at).second) faults.push_back(at + ": " + what + ".");
    };
    const std::vector<std::string> files = DataFiles(".lua");
    std::set<std::string> written; // every quoted text of the scripts, as Lua reads it
    {
        DataLua lua;
        for (const std::string& file : files)
            for (const LuaToken& t : LuaTokens(ktest::ReadFile(SourceData() + file)))
                if (t.kind == LuaToken::Text && lua.Eval("return " + t.text).rfind("error: ", 0) != 0)
                    written.insert(lua.Eval("return " + t.text));
    }
    for (const std::string& file : files) {
        const std::vector<LuaToken> tokens = LuaTokens(ktest::ReadFile(SourceData() + file));
        for (size_t k = 0; k < tokens.size(); ++k) {
            if (!IsTimerText(tokens[k]) || (k > 0 && (tokens[k - 1].text == "." || tokens[k - 1].text == ":")))
                continue;
            auto at = [&](size_t j) { return j < tokens.size() ? tokens[j] : LuaToken{LuaToken::Other, "", 0}; };
            const bool quoted = (at(k + 1).text == "(" && at(k + 2).kind == LuaToken::Text &&
                                 (at(k + 3).text == "," || at(k + 3).text == ")")) ||
                                (at(k + 1).kind == LuaToken::Text && at(k + 2).text != "..");
            if (!quoted)
                fault(file, tokens[k].line,
                      tokens[k].text +
                          " is given Lua text that is not one quoted text here (built with .., string.format, a "
                          "variable or a helper): " +
                          kTimerFix);
        }
    }
    for (const std::string& file : files) {
        DataLua lua;
        if (file != "Lua/GameInit.lua" && !lua.RunFile("Lua/GameInit.lua").empty()) continue;
        lua.UseStandIns();
        if (!lua.RunFile(file).empty()) continue; // told by the script checks
        // The load callbacks first (they make the tables the rest use), then
        // every function of the data's scripts.
        const std::string swept = lua.Eval(R"lua(
            local calls, seen = {}, {}
            for _, n in ipairs({"OnScenePreLoad", "OnSceneLoad", "PanelOnSceneLoad", "PhoneOnSceneLoad"}) do
                local f = rawget(_G, n)
                if type(f) == "function" then calls[#calls + 1] = f seen[n] = true end
            end
            local rest = {}
            for k, v in pairs(_G) do
                if type(k) == "string" and type(v) == "function" and not seen[k] and
                    debug.getinfo(v, "S").source:sub(1, 1) == "@" then rest[#rest + 1] = k end
            end
            table.sort(rest)
            -- Taken before any call: a call may set the globals again.
            for _, n in ipairs(rest) do calls[#calls + 1] = rawget(_G, n) end
            for _, f in ipairs(calls) do
                KV_BUDGET()
                pcall(f, KV_STANDIN(), KV_STANDIN(), KV_STANDIN())
            end
            return "")lua");
        EXPECT_EQ(swept, "") << "the scripts' functions cannot be called: data/" << file;
        const int count = std::atoi(lua.Eval("return tostring(#KV_TIMER_TEXTS)").c_str());
        for (int i = 1; i <= count; ++i) {
            const std::string e = "KV_TIMER_TEXTS[" + std::to_string(i) + "]";
            const std::string type = lua.Eval("return type(" + e + ".text)"), text = lua.Eval("return " + e + ".text");
            const std::string source = lua.Eval("return " + e + ".source");
            const int line = std::atoi(lua.Eval("return tostring(" + e + ".line)").c_str());
            const std::string name = lua.Eval("return " + e + ".name");
            std::smatch m;
            const std::string from =
                std::regex_search(source, m, std::regex(R"(data/(Lua/.*\.lua)$)")) ? m[1].str() : file;
            if (type != "string") {
                fault(from, line, name + " is given " + type + ", not Lua text: give it one quoted text");
            } else if (!written.count(text)) {
                fault(from, line,
                      name + " is given Lua text made as the script runs (\"" + text + "\"" +
                          "), which no script writes out as it stands: " + kTimerFix);
            } else if (luaL_loadstring(lua.L, text.c_str()) != LUA_OK) {
                fault(from, line,
                      "the Lua text given to " + name + ", \"" + text + "\", does not compile: Lua says \"" +
                          lua_tostring(lua.L, -1) + "\"" +
                          ": correct the text (it runs when the timer fires), or queue a named function with "
                          "Timer(\"Name\", seconds, timer) instead");
                lua_pop(lua.L, 1);
            } else {
                lua_pop(lua.L, 1);
            }
        }
    }
    return faults;
}

} // namespace

// Lua text given to TimerDoString runs as the game's script: only text the
// scripts write out is given, and it compiles.
TEST_F(GameDataTest, TimerDoStringIsGivenOnlyTextWrittenOut)
{
    for (const std::string& fault : TimerTextFaults()) ADD_FAILURE() << fault;
}

// Text planted one way at a time into a copy of Level2.lua, in a callback:
// made with string.format, made into a variable first, made by a helper,
// given through another name of TimerDoString, and a quoted text that does
// not compile. Each is one fault at its line; a quoted text that compiles is
// none.
TEST_F(GameDataTest, TimerDoStringChecksFindPlantedText)
{
    ktest::TempDir app;
    fs::copy(SourceData(), app / "data", fs::copy_options::recursive);
    const ktest::EnvVar appDir("KV_APP_DIR", app.Path().c_str());
    const std::string script = app / "data/Lua/Levels/Level2.lua", text = ktest::ReadFile(script);
    const std::string callback = "function OnObjectReachPanel(obj)\n";
    ASSERT_NE(text.find(callback), std::string::npos);
    struct Plant {
        const char* what;
        std::string code;   // at the start of the callback
        std::string lineOf; // the fault's line holds this ("" for no fault)
        std::string expect; // in the fault
    } plants[] = {
        {"string.format", "    TimerDoString(string.format(\"Log('%s')\", obj:GetName()), 1, GM:GetTimer())\n",
         "string.format", "TimerDoString is given Lua text that is not one quoted text here"},
        {"a variable",
         "    local later = \"Log('\" .. obj:GetName() .. \"')\"\n    TimerDoString(later, 1, GM:GetTimer())\n",
         "TimerDoString(later", "TimerDoString is given Lua text that is not one quoted text here"},
        {"a helper",
         "    GTimerDoString(Level2_Later(obj), 1)\nend\nfunction Level2_Later(obj)\n"
         "    return \"Log('\" .. obj:GetName() .. \"')\"\nend\nfunction Level2_Unused(obj)\n",
         "GTimerDoString(Level2_Later", "GTimerDoString is given Lua text that is not one quoted text here"},
        {"another name",
         "    local later = _G[\"Timer\" .. \"DoString\"]\n    later(\"Log('\" .. obj:GetName() .. \"')\", 1)\n",
         "later(\"Log", "is given Lua text made as the script runs (\"Log('(stand-in)')\")"},
        {"does not compile", "    TimerDoString(\"Log('found'\", 1, GM:GetTimer())\n", "Log('found'",
         "does not compile: Lua says"},
        {"compiles", "    TimerDoString(\"Log('found')\", 1, GM:GetTimer())\n", "", ""},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        std::string planted = text;
        planted.insert(planted.find(callback) + callback.size(), plant.code);
        ktest::WriteFile(script, planted);
        const std::vector<std::string> faults = TimerTextFaults();
        if (plant.lineOf.empty()) {
            EXPECT_EQ(faults, std::vector<std::string>());
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(faults);
        const std::string line =
            std::to_string(1 + std::count(planted.begin(), planted.begin() + long(planted.find(plant.lineOf)), '\n'));
        EXPECT_EQ(faults[0].rfind("data/Lua/Levels/Level2.lua:" + line + ": ", 0), 0u) << faults[0];
        EXPECT_NE(faults[0].find(plant.expect), std::string::npos) << faults[0];
    }
}

TEST_F(GameDataTest, ScenesHaveFullSizeBackgroundsAndSoftEdgedObjects)
{
    for (const auto& folder : fs::directory_iterator(SourceData() + "Levels")) {
        const std::string level = folder.path().string();
        size_t objects = 0;
        for (const auto& entry : fs::directory_iterator(level)) {
            const std::string bytes = ktest::ReadFile(entry.path().string());
            platform::Image img;
            std::string error;
            ASSERT_TRUE(platform::DecodeImage(bytes.data(), bytes.size(), &img, &error)) << entry.path() << error;
            if (entry.path().extension() == ".jpg") {
                EXPECT_TRUE(img.width == 1024 && img.height == 768)
                    << entry.path() << " is " << img.width << "x" << img.height << ": a level background is 1024x768";
                continue;
            }
            ++objects;
            size_t clear = 0, soft = 0, solid = 0;
            for (uint32_t p : img.pixels) {
                const uint32_t a = p >> 24;
                (a == 0 ? clear : a == 255 ? solid : soft) += 1;
            }
            EXPECT_EQ(img.pixels[0] >> 24, 0u) << entry.path() << ": an object picture's corner is transparent";
            EXPECT_TRUE(clear > 0 && soft > 20 && solid + soft > img.pixels.size() / 8)
                << entry.path() << ": an object picture is a PNG with alpha: clear around the object, a soft "
                << "(partly transparent) edge, and opaque or partly opaque over an eighth of it at least";
        }
        EXPECT_GE(objects, 1u) << level << " holds no object pictures (PNG)";
    }
    EXPECT_LT(fs::file_size(SourceData() + "Levels/Level1/background.jpg"), 400000u);
}

namespace {

// Where the play field's clicks reach: the phone holds the strip left of
// x = 220 (its body ends at 230; a click left of 200 never reaches the scene)
// and the top bar the band above y = 60.
const int kSceneLeft = 220, kSceneTop = 60, kScreenW = 1024, kScreenH = 768;
// The highest a photographed object may stand: the phone's viewfinder,
// centred on it, then stays below the top bar.
const int kPhotoTop = 225;

// The lines of a level script, to say where a field of its description is.
class ScriptLines {
public:
    ScriptLines(const std::string& text, int fallback) : m_fallback(fallback > 0 ? fallback : 1)
    {
        std::stringstream s(text);
        for (std::string line; std::getline(s, line);) m_lines.push_back(line);
    }
    // The line (from 1) of the n-th match (from 0) of `pattern` at or after
    // line `from`; the line of LevelDescription when there is none.
    int Find(const std::string& pattern, int n = 0, int from = 1) const
    {
        const std::regex re(pattern);
        for (size_t i = size_t(std::max(from, 1)) - 1; i < m_lines.size(); ++i)
            if (std::regex_search(m_lines[i], re) && n-- == 0) return int(i) + 1;
        return m_fallback;
    }

private:
    std::vector<std::string> m_lines;
    int m_fallback;
};

std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

std::string RegexQuote(const std::string& s)
{
    return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// What the level checks need of a picture: its size and which pixels take
// clicks (alpha above 0).
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    bool Solid(int x, int y) const { return (pixels[size_t(y) * size_t(w) + size_t(x)] >> 24) != 0; }
};

// Checks the levels of GAME_LEVELS against the rules of docs/CONTENT.md ("How
// to add a level"): each fault is one message with the script's file and
// line, what goes wrong in play and what to change.
class LevelChecker {
public:
    std::vector<std::string> Check(const ktest::LevelData& level, int place)
    {
        m_faults.clear();
        m_file = level.script;
        m_lines = std::make_unique<ScriptLines>(
            ktest::ReadFile(SourceData() + ktest::DataFileOf(SourceData(), level.script)), level.line);
        if (!level.error.empty()) {
            Fault(level.line, level.error,
                  level.fix.empty() ? "LevelDescription() returns the level's table (docs/CONTENT.md, "
                                      "\"How to add a level\")"
                                    : level.fix);
            return m_faults;
        }
        const int objectsLine = m_lines->Find(R"(\bobjects\s*=)"), tasksLine = m_lines->Find(R"(\btasks\s*=)");
        const int toolLine = m_lines->Find(R"(\btool\s*=)");
        if (level.number != std::to_string(place))
            Fault(m_lines->Find(R"(\bnumber\s*=)"),
                  "number is " + Quoted(level.number) + ", but the level is GAME_LEVELS[" + std::to_string(place) +
                      "] in data/Lua/GameInit.lua, and a win stores the level after `number` as the one to play next",
                  "write number = " + std::to_string(place));
        const Picture* background =
            PictureAt(m_lines->Find(R"(\bbackground\s*=)"), "the background", level.background, "");
        if (background && (background->w != kScreenW || background->h != kScreenH))
            Fault(m_lines->Find(R"(\bbackground\s*=)"),
                  "the background " + Quoted(level.background) + " is " + std::to_string(background->w) + "x" +
                      std::to_string(background->h),
                  "draw it 1024x768");
        if (!level.ambient.empty() && (ktest::DataFileOf(SourceData(), level.ambient).empty() ||
                                       level.ambient.rfind("data/ParticleSystem/", 0) != 0))
            Fault(m_lines->Find(R"(\bambient\s*=)"),
                  "the ambient particle file " + Quoted(level.ambient) + " is no file below data/",
                  "name a file of data/ParticleSystem/ as it is on disk (\"data/ParticleSystem/dust.psi\")");

        // The objects: visible, and where clicks reach them.
        std::map<std::string, int> seen, count, lineOf;
        for (const auto& o : level.objects) ++count[o.name];
        for (const auto& o : level.objects) {
            const int line =
                m_lines->Find("\\bname\\s*=\\s*\"" + RegexQuote(o.name) + "\"", seen[o.name]++, objectsLine);
            const std::string what = "the object " + Quoted(o.name);
            lineOf.emplace(o.name, line);
            if (o.name.empty()) Fault(line, "an object without a name", "give it name = \"...\"");
            const Picture* picture =
                PictureAt(line, "the picture of " + Quoted(o.name), o.picture,
                          "; the object stays invisible, and a task that names it can never be finished");
            double x = 0, y = 0, angle = 0, scale = 1;
            if (!ktest::LevelNumber(o.x, &x) || !ktest::LevelNumber(o.y, &y)) {
                Fault(line, what + " has no position", "give it numbers x = ..., y = ... (its centre on the screen)");
                continue;
            }
            if (!o.angle.empty() && !ktest::LevelNumber(o.angle, &angle))
                Fault(line, what + "'s angle is not a number", "write angle = degrees, or leave it out");
            if (!o.scale.empty() && !ktest::LevelNumber(o.scale, &scale))
                Fault(line, what + "'s scale is not a number", "write scale = a number, or leave it out");
            double z = 0;
            if (!o.z.empty() && !ktest::LevelNumber(o.z, &z))
                Fault(line, what + "'s z is not a number", "write z = a number (greater is in front), or leave it out");
            if (picture) PlaceCheck(line, what, *picture, x, y, angle, scale);
        }

        // The tasks: every object they name can be found.
        std::map<std::string, int> needed;
        for (const auto& t : level.tasks)
            for (const auto& name : t.objects) ++needed[name];
        std::map<std::string, int> keysSeen;
        std::set<std::string> told;
        for (const auto& t : level.tasks) {
            const int line =
                m_lines->Find("\\bkey\\s*=\\s*\"" + RegexQuote(t.key) + "\"", keysSeen[t.key]++, tasksLine);
            const std::string what = "the task " + Quoted(t.key);
            if (t.key.empty()) Fault(line, "a task without a text key", "give it key = \"TASK_...\"");
            if (t.objects.empty()) Fault(line, what + " names no object", "list its objects: objects = {\"...\"}");
            for (const auto& name : t.objects) {
                if (!told.insert(t.key + "/" + name).second) continue;
                const ktest::LevelObject* o = Object(level, name);
                if (level.hasTool && name == level.tool.name)
                    Fault(line,
                          what + " names the level's tool " + Quoted(name) +
                              ": a tool goes into the phone's gallery, not into a task, so the task can never be "
                              "finished",
                          "take " + Quoted(name) + " out of the task (the tool needs none)");
                else if (level.hasTool && name == level.tool.target)
                    Fault(line,
                          what + " names the tool's target " + Quoted(name) +
                              ": clicking it asks for the tool, and the tool removes it, so it can never be found",
                          "take " + Quoted(name) + " out of the task; name what the tool reveals instead");
                else if (!o)
                    Fault(line, what + " names " + Quoted(name) + ", but no object of `objects` is called so",
                          "add an object " + Quoted(name) + " to `objects`, or write the name as the object has it");
                else if (count[name] < needed[name])
                    Fault(line,
                          "the tasks name " + Quoted(name) + " " + std::to_string(needed[name]) + " times, but " +
                              std::to_string(count[name]) + " objects are called so",
                          "add objects " + Quoted(name) + " or name it fewer times");
                else if (Hidden(*o) && !(level.hasTool && name == level.tool.reveals))
                    Fault(line,
                          what + " names " + Quoted(name) +
                              ", which starts hidden and which nothing shows (only the tool's `reveals` appears)",
                          "drop hidden = true from " + Quoted(name) + ", or make it the tool's reveals");
            }
        }

        // The tool: picked up, used on its target, which then shows what it reveals.
        if (!level.hasTool) {
            Fault(level.line, "the level has no tool",
                  "describe one: tool = {name = ..., picture = ..., target = ..., reveals = ..., needKey = ...}");
        } else {
            const auto& tool = level.tool;
            const std::pair<const char*, std::string> parts[] = {
                {"name", tool.name}, {"target", tool.target}, {"reveals", tool.reveals}};
            for (const auto& [field, name] : parts)
                if (!Object(level, name))
                    Fault(toolLine,
                          "the tool's " + std::string(field) + " " + Quoted(name) + " is no object of `objects`",
                          "add an object " + Quoted(name) + " to `objects`, or write the name as the object has it");
            if (tool.needKey.empty())
                Fault(toolLine, "the tool has no needKey",
                      "give it needKey = \"NEED_...\" (the text shown when its "
                      "target is clicked without it)");
            PictureAt(toolLine, "the tool's gallery picture", tool.picture, "");
            if (const ktest::LevelObject* target = Object(level, tool.target)) TargetCheck(toolLine, *target);
            // Only what the tool reveals is ever shown: a hidden tool or
            // target stays out of reach for good.
            const std::pair<std::string, std::string> shown[] = {
                {tool.name, "the tool " + Quoted(tool.name) +
                                " starts hidden, and nothing shows it (only the "
                                "tool's `reveals` appears, when the tool is used), so "
                                "it can never be picked up"},
                {tool.target, "the tool's target " + Quoted(tool.target) +
                                  " starts hidden, and nothing shows it (only the tool's `reveals` appears, when "
                                  "the tool is used), so the tool can never be used on it"}};
            for (const auto& [name, what] : shown)
                if (const ktest::LevelObject* o = Object(level, name); o && Hidden(*o))
                    Fault(lineOf[name], what, "drop hidden = true from " + Quoted(name));
        }

        // What players click to take: solid over its middle, where they aim.
        std::set<std::string> clicked;
        for (const auto& o : level.objects) {
            const bool taken = level.InTask(o.name) || (level.hasTool && o.name == level.tool.name);
            if (!taken || (level.hasTool && o.name == level.tool.target) || !clicked.insert(o.name).second) continue;
            const int share = MiddleShare(o.picture);
            if (share >= 0 && share < 50)
                Fault(lineOf[o.name],
                      "the object " + Quoted(o.name) + " (" + o.picture + ") takes clicks on only " +
                          std::to_string(share) +
                          "% of its middle: a player clicks there to take it, and the click falls through to what "
                          "lies behind",
                      "make the picture solid where players click, over its middle (alpha above 0 takes the "
                      "click; alpha 1 does not show, see HIT_ONLY in tools/make_scenes.py)");
        }

        // The photo: a task object that the phone photographs.
        if (!level.photo.empty()) {
            const int line = m_lines->Find(R"(\bphoto\s*=)");
            const ktest::LevelObject* photo = Object(level, level.photo);
            double y = 0;
            if (!photo)
                Fault(line, "the photo " + Quoted(level.photo) + " is no object of `objects`",
                      "add it to `objects`, or write the name as the object has it");
            else if (!level.InTask(level.photo))
                Fault(line, "the photo " + Quoted(level.photo) + " is in no task, so it is never photographed",
                      "name it in a task (\"TASK_PHOTO_...\")");
            else if (ktest::LevelNumber(photo->y, &y) && y < kPhotoTop)
                Fault(lineOf[level.photo],
                      "the photo " + Quoted(level.photo) + " stands at y = " + photo->y +
                          ": the phone's viewfinder, centred on it, reaches under the top bar",
                      "move it down, to y = " + std::to_string(kPhotoTop) + " or more");
        }
        // The load, once the description is sound (a fault of the description
        // would make it fail as well, and is told above).
        if (m_faults.empty()) LoadCheck(level);
        return m_faults;
    }

private:
    void Fault(int line, const std::string& what, const std::string& fix)
    {
        m_faults.push_back(m_file + ":" + std::to_string(std::max(line, 1)) + ": " + what + ": " + fix + ".");
    }

    // The level's load callback, the level's own or the standard one, runs
    // to its end with stand-ins for the game: one that stops leaves the level
    // unplayable, and the game does not start it.
    void LoadCheck(const ktest::LevelData& level)
    {
        const std::string file = ktest::DataFileOf(SourceData(), level.script);
        DataLua lua;
        if (!lua.RunFile("Lua/GameInit.lua").empty()) return; // told by the script checks
        lua.UseStandIns();
        if (!lua.RunFile(file).empty()) return;
        int line = 0;
        const std::string error = lua.RunLoad("OnScenePreLoad", file, &line);
        if (error.empty()) return;
        int at = 0;
        const std::string said = ktest::LuaMessage(fs::path(file).filename().string(), error, &at);
        Fault(line > 0 ? line : level.line,
              "the level's load (OnScenePreLoad, run with stand-ins for the game) fails: Lua says " + Quoted(said),
              std::string("correct the code there") +
                  (said.find("a nil value") != std::string::npos
                       ? " (the name Lua calls nil is made nowhere before this line: make it first, or write it as "
                         "it is made)"
                       : "") +
                  "; until the load runs to its end the game does not start the level (the main menu says \"This "
                  "level could not be loaded.\" instead)");
    }

    static const ktest::LevelObject* Object(const ktest::LevelData& level, const std::string& name)
    {
        const int i = level.ObjectIndex(name);
        return i ? &level.objects[size_t(i) - 1] : nullptr;
    }

    // The picture a description names, or null with a fault.
    const Picture* PictureAt(int line, const std::string& what, const std::string& path, const std::string& harm)
    {
        const std::string file = ktest::DataFileOf(SourceData(), path);
        if (file.empty()) {
            Fault(line, what + ", " + Quoted(path) + ", is no file below data/" + harm,
                  "write the picture's path as it is on disk: \"data/\", then / between the folders and the file's "
                  "own letter case");
            return nullptr;
        }
        auto it = m_pictures.find(file);
        if (it == m_pictures.end()) {
            const std::string bytes = ktest::ReadFile(SourceData() + file);
            platform::Image img;
            std::string error;
            Picture picture;
            if (platform::DecodeImage(bytes.data(), bytes.size(), &img, &error)) {
                picture.w = img.width;
                picture.h = img.height;
                picture.pixels = std::move(img.pixels);
            }
            it = m_pictures.emplace(file, std::move(picture)).first;
        }
        if (it->second.w == 0) {
            Fault(line, what + ", " + Quoted(path) + ", cannot be read" + harm, "save it as a PNG or JPEG");
            return nullptr;
        }
        return &it->second;
    }

    // The drawn part of the picture, as the object stands, lies where clicks
    // reach it.
    void PlaceCheck(int line, const std::string& what, const Picture& p, double x, double y, double angle, double scale)
    {
        int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
        for (int py = 0; py < p.h; ++py)
            for (int px = 0; px < p.w; ++px)
                if (p.Solid(px, py)) {
                    x0 = std::min(x0, px), y0 = std::min(y0, py);
                    x1 = std::max(x1, px + 1), y1 = std::max(y1, py + 1);
                }
        if (x1 < 0) return; // nothing drawn: the folder check says so
        // Turned clockwise on the screen (y grows downwards) about the middle.
        const double a = angle * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
        double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
        for (int cx : {x0, x1})
            for (int cy : {y0, y1}) {
                const double dx = (cx - p.w / 2.0) * scale, dy = (cy - p.h / 2.0) * scale;
                const double sx = x + dx * c - dy * s, sy = y + dx * s + dy * c;
                left = std::min(left, sx), right = std::max(right, sx);
                top = std::min(top, sy), bottom = std::max(bottom, sy);
            }
        auto n = [](double v) { return std::to_string(int(std::lround(v))); };
        if (left < kSceneLeft - 0.5)
            Fault(line,
                  what + " reaches x = " + n(left) +
                      ": the phone covers the scene left of x = 220 and clicks left of x = 200 never reach it",
                  "move it right, to x = " + n(x + kSceneLeft - left) + " or more");
        if (top < kSceneTop - 0.5)
            Fault(line, what + " reaches y = " + n(top) + ": the top bar covers the scene above y = 60",
                  "move it down, to y = " + n(y + kSceneTop - top) + " or more");
        if (right > kScreenW + 0.5 || bottom > kScreenH + 0.5)
            Fault(line, what + " reaches (" + n(right) + ", " + n(bottom) + "), off the 1024x768 screen",
                  "move it inside the screen");
    }

    // The share (in %) of the middle half of a picture's drawn part, both
    // ways, that takes clicks; -1 when the picture cannot be read (told with
    // its object).
    int MiddleShare(const std::string& path)
    {
        const std::string file = ktest::DataFileOf(SourceData(), path);
        auto it = m_pictures.find(file);
        if (file.empty() || it == m_pictures.end() || it->second.w == 0) return -1;
        const Picture& p = it->second;
        int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
        for (int py = 0; py < p.h; ++py)
            for (int px = 0; px < p.w; ++px)
                if (p.Solid(px, py)) {
                    x0 = std::min(x0, px), y0 = std::min(y0, py);
                    x1 = std::max(x1, px), y1 = std::max(y1, py);
                }
        if (x1 < 0) return -1;
        const int mx0 = x0 + (x1 - x0) / 4, mx1 = x1 - (x1 - x0) / 4, my0 = y0 + (y1 - y0) / 4,
                  my1 = y1 - (y1 - y0) / 4;
        int solid = 0, all = 0;
        for (int py = my0; py <= my1; ++py)
            for (int px = mx0; px <= mx1; ++px, ++all) solid += p.Solid(px, py);
        return solid * 100 / all;
    }

    // Players aim the tool at the middle of what they see: there the tool's
    // target must take the click, also between its drawn strokes.
    void TargetCheck(int line, const ktest::LevelObject& target)
    {
        const int share = MiddleShare(target.picture);
        if (share >= 0 && share < 90)
            Fault(line,
                  "the tool's target " + Quoted(target.name) + " (" + target.picture + ") takes clicks on only " +
                      std::to_string(share) +
                      "% of its middle: a player aims the tool there, and the click falls through to what lies "
                      "behind",
                  "make the picture solid over its middle (alpha above 0 takes the click; alpha 1 does not show)");
    }

    static bool Hidden(const ktest::LevelObject& o) { return !o.hidden.empty() && o.hidden != "false"; }

    std::string m_file;
    std::unique_ptr<ScriptLines> m_lines;
    std::vector<std::string> m_faults;
    std::map<std::string, Picture> m_pictures;
};

} // namespace

// Every level of GAME_LEVELS can be played to its end: what its description
// names exists, and the player can see and reach it.
TEST_F(GameDataTest, EveryLevelCanBeFinished)
{
    std::string error;
    const std::vector<ktest::LevelData> levels = ktest::ReadGameLevels(SourceData(), &error);
    ASSERT_EQ(error, "");
    LevelChecker checker;
    for (size_t i = 0; i < levels.size(); ++i)
        for (const std::string& fault : checker.Check(levels[i], int(i) + 1)) ADD_FAILURE() << fault;
}

// Faults planted one at a time into a copy of the data, in a level that can
// otherwise be finished: each is found, with the file, the line and the fix.
TEST_F(GameDataTest, LevelChecksFindPlantedFaults)
{
    ktest::TempDir app;
    fs::copy(SourceData(), app / "data", fs::copy_options::recursive);
    const ktest::EnvVar appDir("KV_APP_DIR", app.Path().c_str());
    const std::string script = app / "data/Lua/Levels/Level2.lua", text = ktest::ReadFile(script);
    // A picture drawn as a ring: its middle lets clicks through.
    std::vector<uint32_t> ring(40 * 52, 0);
    for (int y = 0; y < 52; ++y)
        for (int x = 0; x < 40; ++x) {
            const double r = std::hypot(x - 19.5, (y - 25.5) * 40.0 / 52);
            if (r > 12 && r < 19) ring[size_t(y) * 40 + size_t(x)] = r < 13 || r > 18 ? 0x80A0A0A0 : 0xFFA0A0A0;
        }
    struct Plant {
        const char* what;
        std::string from, to; // in the script
        std::string expect;   // in the fault
        std::string lineOf;   // the fault's line holds this (default: `to`)
        std::string ring;     // the picture of Level2/ drawn as the ring instead ("" for none)
    } plants[] = {
        {"misspelt picture", "dir .. \"shell.png\"", "dir .. \"shel.png\"",
         "\"data/Levels/Level2/shel.png\", is no file below data/; the object stays invisible", "", ""},
        {"task names no object", "objects = {\"lantern\"}", "objects = {\"lanter\"}",
         "names \"lanter\", but no object of `objects` is called so: add an object \"lanter\"", "", ""},
        {"tool in a task", "objects = {\"apple\"}", "objects = {\"apple\", \"gardenkey\"}",
         "names the level's tool \"gardenkey\"", "", ""},
        {"under the phone", "x = 300, y = 560", "x = 180, y = 560", "the phone covers the scene left of x = 220", "",
         ""},
        {"under the top bar", "x = 960, y = 120", "x = 960, y = 40", "the top bar covers the scene above y = 60", "",
         ""},
        {"hidden task object", "x = 480, y = 368}", "x = 480, y = 368, hidden = true}", "starts hidden", "TASK_LANTERN",
         ""},
        {"photo in no task", "photo = \"bird\"", "photo = \"bench\"", "is in no task", "", ""},
        {"wrong number", "number = 2,", "number = 3,", "write number = 2", "", ""},
        {"target with a hole", "", "", "the tool's target \"padlock\"", "tool = {", "padlock.png"},
        {"hidden target", "x = 820, y = 712, z = 22}", "x = 820, y = 712, z = 22, hidden = true}",
         "the tool's target \"padlock\" starts hidden, and nothing shows it", "", ""},
        {"hidden tool", "x = 380, y = 620, angle = 30}", "x = 380, y = 620, angle = 30, hidden = true}",
         "the tool \"gardenkey\" starts hidden, and nothing shows it", "", ""},
        {"findable object with a hole", "", "",
         "the object \"shell\" (data/Levels/Level2/shell.png) takes clicks on only", "shell.png", "shell.png"},
        {"photo under the top bar", "x = 800, y = 228}", "x = 800, y = 200}",
         "the phone's viewfinder, centred on it, reaches under the top bar: move it down, to y = 225 or more", "", ""},
        {"z not a number", "z = 20}", "z = \"front\"}", "z is not a number", "", ""},
        {"comma missing", "y = 620},\n", "y = 620}\n",
         "Lua cannot read the script: it says \"'}' expected (to close '{' at line", "name = \"chest\"", ""},
        {"own load fails before the standard load", "-- A coin reaching",
         "function OnScenePreLoad(field)\n    g_workshop.clicks = 0\n    Level_Load(field, LevelDescription())\nend\n"
         "-- A coin reaching",
         "fails: Lua says \"attempt to index global 'g_workshop' (a nil value)\": correct the code there (the name",
         "g_workshop", ""},
        {"own load fails after the standard load", "-- A coin reaching",
         "function OnScenePreLoad(field)\n    Level_Load(field, LevelDescription())\n    g_workshop.clicks = 0\nend\n"
         "-- A coin reaching",
         "attempt to index global 'g_workshop' (a nil value)", "g_workshop", ""},
        {"a game function misspelt in the load", "-- A coin reaching",
         "function OnScenePreLoad(field)\n    Level_Load(field, LevelDescription())\n    PlaySond(\"found\")\nend\n"
         "-- A coin reaching",
         "attempt to call global 'PlaySond' (a nil value)", "PlaySond", ""},
        {"a method misspelt in a helper of the load", "-- A coin reaching",
         "function Level2_Lamp(field)\n    field:GetLevelScren()\nend\n"
         "function OnScenePreLoad(field)\n    Level_Load(field, LevelDescription())\n    Level2_Lamp(field)\nend\n"
         "-- A coin reaching",
         "the game has no method GetLevelScren", "GetLevelScren", ""},
    };
    const std::string level2 = app / "data/Levels/Level2/";
    std::map<std::string, std::string> pictureBytes;
    for (const Plant& plant : plants)
        if (!plant.ring.empty()) pictureBytes[plant.ring] = ktest::ReadFile(level2 + plant.ring);
    for (const Plant& plant : plants) {
        std::string planted = text;
        if (!plant.from.empty()) {
            ASSERT_NE(planted.find(plant.from), std::string::npos) << plant.what;
            planted.replace(planted.find(plant.from), plant.from.size(), plant.to);
        }
        ktest::WriteFile(script, planted);
        for (const auto& [file, bytes] : pictureBytes)
            ktest::WriteFile(level2 + file, file == plant.ring ? imgfile::Png(ring, 40, 52) : bytes);
        const std::string lineOf = plant.lineOf.empty() ? plant.to : plant.lineOf;
        const std::string line =
            std::to_string(1 + std::count(planted.begin(), planted.begin() + long(planted.find(lineOf)), '\n'));
        const ktest::LevelData level = ktest::ReadLevel(SourceData(), "data/Lua/Levels/Level2.lua");
        const std::vector<std::string> faults = LevelChecker().Check(level, 2);
        ASSERT_EQ(faults.size(), 1u) << plant.what << ":\n" << ::testing::PrintToString(faults);
        EXPECT_EQ(faults[0].rfind("data/Lua/Levels/Level2.lua:" + line + ": ", 0), 0u)
            << plant.what << ": " << faults[0];
        EXPECT_NE(faults[0].find(plant.expect), std::string::npos) << plant.what << ": " << faults[0];
    }
    // Unplanted, the level passes.
    ktest::WriteFile(script, text);
    for (const auto& [file, bytes] : pictureBytes) ktest::WriteFile(level2 + file, bytes);
    EXPECT_EQ(LevelChecker().Check(ktest::ReadLevel(SourceData(), "data/Lua/Levels/Level2.lua"), 2),
              std::vector<std::string>());
}
