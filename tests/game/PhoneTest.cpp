/*
 * Checks the level phone against PhoneFixture's layout, script, fonts, strings, field and level.
 * Each test makes a phone with MakePhone and drives it with ButtonPress, task and hint calls, and
 * Frames. It then reads the results in three places: the field and level call records, the
 * script's callback log through Calls(), and the collected reports. Tests that make several phones
 * destroy each one and run a frame before the next. The last test drives the same phone from Lua
 * and checks that a destroyed phone fails by reporting the destroyed entity.
 */
#include "PhoneFixture.h"

#include "engine/gxSprite.h"
#include "framework/SpriteEntity.h"
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/SpriteExEntity.h"
#include "src/Extended/TextEntity.h"

#include <cstring>

namespace {

using PhoneTest = PhoneFixture;

TEST_F(PhoneTest, IsBuiltFromItsLayoutAndScript)
{
    Phone* phone = MakePhone();
    // The script's load callback runs exactly once while the phone is built.
    EXPECT_EQ("load", Calls());
    EXPECT_TRUE(phone->IsInStartPos());
    const char* elements[] = {"button_screen", "button_left",      "button_right",
                              "button_hint",   "button_inventory", "button_item_list"};
    const char* names[] = {"Screen", "Left", "Right", "SOS", "Inventory", "ItemList"};
    for (int i = 0; i < 6; ++i) {
        ButtonExEntity* b = phone->GetButton(elements[i]);
        ASSERT_NE(nullptr, b) << elements[i];
        EXPECT_EQ(names[i], b->GetName());
        EXPECT_EQ(phone, b->GetParent());
    }
    // Both list buttons sit at Z 100, whatever the layout gives them.
    EXPECT_EQ(100.0f, phone->GetButton("button_inventory")->GetZ());
    EXPECT_EQ(100.0f, phone->GetButton("button_item_list")->GetZ());
    EXPECT_FALSE(phone->GetButton("button_left")->IsVisible()) << "arrows only on the gallery page";
    // A new phone shows the task list, so the item-list button is held pressed and the tools are
    // hidden.
    EXPECT_TRUE(phone->GetButton("button_item_list")->IsPressed());
    EXPECT_FALSE(phone->GetButton("button_inventory")->IsPressed());
    EXPECT_TRUE(phone->IsTaskListVisible());
    EXPECT_FALSE(phone->IsToolsVisible());
    // Body 240 wide; wallpaper 180 x 280 at (36, 27) from (-20, 45).
    EXPECT_EQ(240.0f, phone->GetWidth());
    EXPECT_EQ(gxVector(105, 212), phone->GetScreenCenter());
    EXPECT_FALSE(phone->GetHoldPicture()->IsVisible());
    EXPECT_EQ("No images", phone->GetNoImagesText()->GetText());
    // The default script registers no hint_timer, so the phone has none.
    EXPECT_EQ(nullptr, phone->GetHintTimer()) << "the script made no hint_timer";
    EXPECT_TRUE(phone->GetButton("button_hint")->IsActive());
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(PhoneTest, MissingDataIsLoggedAndThePhoneStillWorks)
{
    struct Case {
        const char* what;
        const char* layout; // null: no file
        bool fonts;
        const char* logged;
    };
    const Case cases[] = {
        {"no layout", nullptr, true, "Phone.xml"},
        {"damaged layout", "<Phone><button_hint", true, "Phone.xml"},
        {"one button", "<Phone><button_hint message=\"SOS\"/></Phone>", true, "has no button_screen"},
        {"no fonts", "<Phone/>", false, "font \"Arial18\""},
    };
    for (const Case& c : cases) {
        // The layout is removed for every case and written again only when the case gives one.
        std::filesystem::remove(dir / "data/Screens/Phone.xml");
        if (c.layout) WriteData("data/Screens/Phone.xml", c.layout);
        // Only the last case clears the fonts; the fixture's destructor clears them again anyway.
        if (!c.fonts) ClearFonts();
        reports.clear();
        level.tasks.clear();
        level.Add("KEY", "KEYS", {"k"});
        Phone* phone = MakePhone();
        EXPECT_TRUE(Reported(c.logged)) << c.what;
        phone->FillTaskList();
        ASSERT_EQ(1u, phone->GetTaskLines().size()) << c.what;
        // Every button is pressed on the damaged phone, including ones its layout lacks, and the
        // phone must keep working afterwards.
        for (const char* name : {"Inventory", "ItemList", "Camera", "Screen", "Left", "Right", "SOS", "Pause"})
            phone->ButtonPress(name);
        Frames(0.3f);
        phone->SetVisibleTaskList();
        phone->ButtonPress("Camera");
        EXPECT_TRUE(phone->IsToolsVisible()) << c.what;
        // With no hint timer, the delay reads 0 whatever value is set.
        phone->SetHintDelayValue(3);
        EXPECT_EQ(0u, phone->GetHintDelayValue()) << c.what;
        phone->Destroy();
        // The phone is destroyed and one frame run, so the next case starts with no phone.
        Frames(0.1f);
    }
}

TEST_F(PhoneTest, TaskLinesAreOrderedByTheirTextAndShowWhatIsLeft)
{
    level.Add("KEY", "KEYS", {"k", "k"}).OnObjectFound("k");
    level.Add("APPLE", "APPLES", {"a", "a", "a"});
    level.Add("ZEBRA", "ZEBRAS", {"z"});
    level.Add("PEAR", "PEARS", {"p"}); // the same text as APPLE
    level.Add("LONG", "LONGS", {});    // finished, wraps to two lines
    level.Add("HUGE", "HUGES", {"h", "h"});
    level.Add("BLANK", "BLANK", {"b"});
    Phone* phone = MakePhone();
    phone->FillTaskList();

    struct Row {
        const char* key;
        std::string text;
        float y;
        float opacity;
    };
    // 13 px a line, 5 between lines, 3 between tasks.
    const Row rows[] = {
        {"BLANK", "", 40, 1.0f},
        {"LONG", "A long long long long line", 56, 0.4f},
        {"ZEBRA", "A zebra", 90, 1.0f},
        {"APPLE", "3 apples", 106, 1.0f},
        {"PEAR", "Apple", 122, 1.0f},
        {"KEY", "2 keys", 138, 1.0f},
        {"HUGE", "2 " + std::string(257, 'x'), 154, 1.0f},
    };
    std::vector<CTextEntity*> lines = phone->GetTaskLines();
    ASSERT_EQ(7u, lines.size());
    for (size_t i = 0; i < 7; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(phone->GetTaskLine(r.key), lines[i]) << r.key;
        EXPECT_EQ(r.text, lines[i]->GetText()) << r.key;
        EXPECT_EQ(50.0f, lines[i]->GetX()) << r.key;
        EXPECT_EQ(r.y, lines[i]->GetY()) << r.key;
        EXPECT_EQ(r.opacity, lines[i]->GetOpacity()) << r.key;
        EXPECT_EQ(0xFF0000FFu, lines[i]->GetColor()) << r.key;
        EXPECT_TRUE(lines[i]->IsVisible()) << r.key;
    }
    // An empty task text is reported by key.
    EXPECT_TRUE(Reported("Task text is empty for BLANK"));

    // A caption refresh finds its task by the key, and touches only its line.
    level.tasks.front().OnObjectFindAnimationFinished("k");
    for (Task& t : level.tasks)
        if (t.GetTextSingular() == "APPLE") {
            t.OnObjectFound("a");
            t.SetUse(true);
        }
    phone->FillTaskCaptions("a");
    EXPECT_EQ("3 apples", phone->GetTaskLine("APPLE")->GetText()) << "an object name is not a task key";
    phone->FillTaskCaptions("APPLE");
    // The apple found on this task is still in flight, so the count stays at 3. The refreshed line
    // turns white, and KEY's line is left untouched.
    EXPECT_EQ("3 apples", phone->GetTaskLine("APPLE")->GetText()) << "one in flight still counts";
    EXPECT_EQ(0xFFFFFFFFu, phone->GetTaskLine("APPLE")->GetColor());
    EXPECT_EQ("2 keys", phone->GetTaskLine("KEY")->GetText());
    phone->UpdateTaskList();
    EXPECT_EQ("Key", phone->GetTaskLine("KEY")->GetText());

    phone->SetTaskListVisible(false);
    // Hiding the list hides each line, and the refill below keeps them hidden.
    for (CTextEntity* line : phone->GetTaskLines()) EXPECT_FALSE(line->IsVisible());
    phone->FillTaskList();
    EXPECT_EQ(7u, phone->GetTaskLines().size()) << "a refill replaces the lines";
    for (CTextEntity* line : phone->GetTaskLines()) EXPECT_FALSE(line->IsVisible());
}

TEST_F(PhoneTest, FoundObjectsFlyToTheirTaskLine)
{
    level.Add("APPLE", "APPLES", {"a"});
    level.Add("KEY", "KEYS", {"k"});
    Phone* phone = MakePhone();
    phone->FillTaskList();
    struct Case {
        const char* name;
        gxVector target;
    };
    // "coin" goes to (170, 38). A task object goes to the phone's start point (-20, 45) plus its
    // line's (50, y). Unknown names give (0, 0).
    const Case cases[] = {
        {"coin", gxVector(170, 38)},
        {"a", gxVector(-20 + 50, 45 + 40)},
        {"k", gxVector(-20 + 50, 45 + 56)},
        {"nobody", gxVector(0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.target, phone->GetTaskPosition(c.name)) << c.name;
    EXPECT_EQ(gxVector(0, 0), phone->GetTaskTextPos("NOPE"));
    // Any offset at all, even 0.0001, takes the phone out of its start position.
    phone->SetXY(-20.0001f, 45);
    EXPECT_FALSE(phone->IsInStartPos());
}

TEST_F(PhoneTest, ButtonsRouteByNameAndByWhereThePhoneIs)
{
    struct Row {
        const char* name;
        bool home;
        bool galleryShown;
        std::string script;
        std::vector<std::string> field;
        std::vector<std::string> level;
        bool toolsAfter;
    };
    const std::vector<std::string> none;
    // home means the phone is at its start position, galleryShown means the gallery is shown
    // instead of the task list, and script is the PhoneOnButtonPress record. Away from home the
    // script hears nothing, but Pause still reaches the level and SOS still asks the field for a
    // hint.
    const Row rows[] = {
        {"Inventory", true, false, "press Inventory", none, none, true},
        {"Inventory", false, false, "", none, none, true},
        {"ItemList", true, true, "press ItemList", none, none, false},
        {"Camera", true, false, "press Camera", none, none, true},
        {"Camera", true, true, "press Camera", none, none, false},
        {"Camera", false, false, "", none, none, false},
        {"Screen", true, true, "press Screen", {"SetTool hammer"}, none, true},
        // Take on the task list opens the gallery and takes its tool.
        {"Screen", true, false, "press Screen", {"SetTool hammer"}, none, true},
        {"Screen", false, true, "", none, none, true},
        {"Pause", true, false, "press Pause", none, {"Level Pause"}, false},
        {"Pause", false, false, "", none, {"Level Pause"}, false},
        {"SOS", false, false, "", {"Hint"}, none, false},
        {"Other", true, false, "press Other", none, none, false},
    };
    for (const Row& r : rows) {
        // Every row runs both without and with a held tool. With one, "SetTool null" comes first,
        // because a press drops the tool before anything else happens.
        for (bool holding : {false, true}) {
            Phone* phone = MakePhone();
            phone->AddTool(Object("hammer"), Object("hammer picture"));
            if (!r.galleryShown) phone->SetVisibleTaskList();
            // (-20, 100) is off the start position.
            if (!r.home) phone->SetXY(-20, 100);
            field.calls.clear();
            level.calls.clear();
            field.tool = holding ? Object("held") : nullptr;
            // Reading the log empties it of the load callback and of anything left by earlier
            // rows.
            Calls();
            phone->ButtonPress(r.name);
            std::vector<std::string> expected = r.field;
            if (holding) expected.insert(expected.begin(), "SetTool null");
            const std::string what = std::string(r.name) + (r.home ? " home" : " away") + (holding ? " holding" : "");
            EXPECT_EQ(expected, field.calls) << what;
            EXPECT_EQ(r.level, level.calls) << what;
            EXPECT_EQ(r.script, Calls()) << what;
            EXPECT_EQ(r.toolsAfter, phone->IsToolsVisible()) << what;
            // The item-list button is pressed exactly when the tools are not shown.
            EXPECT_EQ(!r.toolsAfter, phone->GetButton("button_item_list")->IsPressed()) << what;
            phone->Destroy();
            Frames(0.1f);
        }
    }
}

// Take is offered only while there is a tool to take: without one it is
// hidden and a press does nothing.
TEST_F(PhoneTest, TakeIsOfferedOnlyWithAToolInTheGallery)
{
    Phone* phone = MakePhone();
    ButtonExEntity* take = phone->GetButton("button_screen");
    ASSERT_NE(nullptr, take);
    // Take's visibility follows the tools only after a frame has run.
    Frames(0.1f);
    EXPECT_FALSE(take->IsVisible());
    EXPECT_FALSE(take->IsActive());
    ASSERT_NE(nullptr, take->GetCaption());
    EXPECT_FALSE(take->GetCaption()->IsInRenderList()) << "no caption without its button";
    CGameObject* hammer = Object("hammer");
    phone->AddTool(hammer, Object("hammer picture"));
    Frames(0.1f);
    EXPECT_TRUE(take->IsVisible());
    EXPECT_TRUE(take->IsActive());
    phone->RemoveTool(hammer);
    Frames(0.1f);
    // Removing the only tool hides Take again on the next frame.
    EXPECT_FALSE(take->IsVisible());
    field.calls.clear();
    phone->ButtonPress("Screen");
    EXPECT_TRUE(field.calls.empty());
    // A press on the hidden Take neither reaches the field nor leaves the task list.
    EXPECT_TRUE(phone->IsTaskListVisible());
}

TEST_F(PhoneTest, TheHintButtonRechargesOverItsAnimation)
{
    // The appended load callback replaces the default one and makes a six-frame timer on the
    // phone.
    WritePhoneScript("function PhoneOnSceneLoad(p) TestHintTimer(p, 6) end\n");
    Phone* phone = MakePhone();
    ButtonExEntity* hint = phone->GetButton("button_hint");
    AnimExEntity* timer = phone->GetHintTimer();
    ASSERT_NE(nullptr, timer) << (reports.empty() ? "" : reports.front());
    EXPECT_EQ(hint, timer->GetParent());
    EXPECT_EQ(hint->GetZ() + 2, timer->GetZ());
    EXPECT_EQ(gxVector(104, 473), gxVector(timer->GetScrX(), timer->GetScrY()));
    // A level's hint starts recharging, with the hint-off picture showing.
    EXPECT_FALSE(hint->IsActive()) << "a level starts with the hint recharging";
    EXPECT_TRUE(phone->GetHintOffPicture()->IsVisible());

    // 6 frames of 10 s: usable on the last one.
    Frames(49.0f);
    EXPECT_FALSE(hint->IsActive());
    // 49 s is still before the last frame; 1.5 s more reaches it at 50.5 s.
    Frames(1.5f);
    EXPECT_TRUE(hint->IsActive());
    EXPECT_FALSE(phone->GetHintOffPicture()->IsVisible());

    // A hint shown: the button recharges again.
    phone->ButtonPress("SOS");
    EXPECT_FALSE(hint->IsActive());
    EXPECT_TRUE(phone->GetHintOffPicture()->IsVisible());
    Frames(25.0f);
    EXPECT_FALSE(hint->IsActive());
    // 25 s after the hint, the timer is on frame 2 of 0 to 5.
    EXPECT_EQ(2u, phone->GetHintDelayValue());
    // Saved states are clamped to the animation.
    phone->SetHintDelayValue(1000);
    // The highest frame of a six-frame animation is 5, so 1000 is clamped to 5.
    EXPECT_EQ(5u, phone->GetHintDelayValue());
    Frames(0.1f);
    EXPECT_TRUE(hint->IsActive());

    // No hint to show and the script keeps the button: it stays usable.
    field.hintShown = false;
    phone->ButtonPress("SOS");
    // When the field shows no hint, the button does not start recharging.
    EXPECT_TRUE(hint->IsActive());
    field.hintShown = true;
    phone->ButtonPress("SOS");
    EXPECT_FALSE(hint->IsActive());
    // RechargeHint makes the button usable at once, with the timer on its last frame.
    phone->RechargeHint();
    EXPECT_TRUE(hint->IsActive());
    EXPECT_EQ(5u, phone->GetHintDelayValue());
}

TEST_F(PhoneTest, WithoutAHintTimerTheHintButtonStaysUsable)
{
    Phone* phone = MakePhone();
    phone->ButtonPress("SOS");
    // The press still asks the field for a hint; only the recharge is skipped.
    EXPECT_EQ(std::vector<std::string>{"Hint"}, field.calls);
    EXPECT_TRUE(phone->GetButton("button_hint")->IsActive());
}

} // namespace

namespace {

TEST_F(PhoneTest, ScriptsReachThePhoneUntilItIsGone)
{
    // The load callback keeps the phone in a global that the script below calls through.
    WritePhoneScript("function PhoneOnSceneLoad(p) phone = p end\n");
    level.Add("APPLE", "APPLES", {"a"});
    Phone* phone = MakePhone();
    phone->FillTaskList();
    luabind::globals(sm().GetLuaState())["bird"] = Object("bird");
    // Expected results, in order: the start position, the coin target (170, 38), APPLE's text at
    // (30, 85), the gallery shown and empty, the task list hidden and shown again, no current
    // tool, 0 for the hint delay because there is no timer, photo mode on bird, and nil once it is
    // cleared.
    sm().DoString("local r = {}\n"
                  "local function add(v) table.insert(r, tostring(v)) end\n"
                  "add(phone:IsInStartPos())\n"
                  "local v = phone:GetTaskPosition('coin') add(v.x .. ' ' .. v.y)\n"
                  "v = phone:GetTaskTextPos('APPLE') add(v.x .. ' ' .. v.y)\n"
                  "phone:SetVisibleTool() add(phone:IsToolsVisible()) add(phone:IsGalleryEmpty())\n"
                  "phone:SetVisibleTaskList() add(phone:IsTaskListVisible())\n"
                  "phone:SetTaskListVisible(false) add(phone:IsTaskListVisible())\n"
                  "phone:SetTaskListVisible(true) add(phone:IsTaskListVisible()) phone:Update(0) phone:Render()\n"
                  "add(phone:GetCurrentToolName() == '')\n"
                  "phone:SetHintDelayValue(4) add(phone:GetHintDelayValue())\n"
                  "phone:MakePhoto(bird) add(phone:IsInPhotoMode()) add(phone:GetPhotoObject():GetName())\n"
                  "phone:ClearPhotoObject() add(phone:GetPhotoObject())\n"
                  "result = table.concat(r, ',')\n");
    lua_State* L = sm().GetLuaState();
    lua_getglobal(L, "result");
    EXPECT_STREQ("true,170 38,30 85,true,true,true,false,true,true,0,true,bird,nil", lua_tostring(L, -1));
    lua_pop(L, 1);
    EXPECT_TRUE(reports.empty()) << reports.front();

    phone->Destroy();
    // Destroyed and given 0.3 s, so the phone is gone before the script tries it again.
    Frames(0.3f);
    // pcall catches the error from the stale reference; its message must mention the destroyed
    // entity.
    sm().DoString("ok, message = pcall(function() return phone:IsInStartPos() end)\n"
                  "message = tostring(message)");
    lua_getglobal(L, "message");
    EXPECT_NE(nullptr, std::strstr(lua_tostring(L, -1), "destroyed entity")) << lua_tostring(L, -1);
    lua_pop(L, 1);
}

} // namespace
