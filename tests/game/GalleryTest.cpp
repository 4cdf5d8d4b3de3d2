/*
 * Tests the phone's gallery of tools and its photo run on the PhoneFixture's phone and named game
 * objects. Each tool is an object with a second object named after it plus " pic", which is what
 * the gallery shows. A Lua function bound once, TestAddTool, reaches the running test through a
 * static pointer, so a photo script can put the "photo" object into the current phone's gallery.
 * The tests press the phone's buttons, remove and destroy tools, and advance time with Frames,
 * checking captions, visibility, layers and the calls the scripts record.
 */
#include "PhoneFixture.h"

#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/TextEntity.h"

namespace {

class GalleryTest : public PhoneFixture {
protected:
    GalleryTest()
    {
        // The static pointer is how the Lua-bound free function finds this fixture; the destructor
        // clears it, so a script call after the test ends does nothing.
        current = this;
        static bool bound = false;
        // The script manager is reached through a static accessor, so one binding serves every
        // later test; binding again on each fixture is avoided by the function-local flag.
        if (!bound) luabind::module(sm().GetLuaState())[luabind::def("TestAddTool", &AddToolFromScript)];
        bound = true;
    }
    ~GalleryTest() override { current = nullptr; }
    // The photo a script adds to the gallery.
    static void AddToolFromScript()
    {
        // With no running test or no phone yet made, a script's call is dropped.
        if (current && current->phone) current->phone->AddTool(current->Object("photo"), current->Object("photo pic"));
    }
    // Tools made in this order (their identity order), with their pictures.
    void MakeTools(std::initializer_list<const char*> names)
    {
        for (const char* n : names) {
            tools[n] = Object(n);
            pictures[n] = Object(std::string(n) + " pic");
        }
    }
    void Add(const char* name) { phone->AddTool(tools[name], pictures[name]); }
    // The names of the gallery pictures that are visible.
    std::string VisiblePictures()
    {
        std::string out;
        // The map walks names in sorted order, so two visible pictures would read "AB", never
        // "BA"; a picture whose tool is not in the gallery does not count even when visible.
        for (auto& p : pictures)
            if (phone->HasTool(tools[p.first]) && p.second->IsVisible()) out += p.first;
        return out;
    }

    static GalleryTest* current;
    Phone* phone = nullptr;
    std::map<std::string, CGameObject*> tools, pictures;
};
GalleryTest* GalleryTest::current = nullptr;

TEST_F(GalleryTest, StepsInToolOrderAndWraps)
{
    phone = MakePhone();
    MakeTools({"A", "B", "C"});
    // Adding the first tool is what opens the gallery page in place of the task list, and the tool
    // object itself becomes a hidden child of the phone.
    Add("C");
    EXPECT_TRUE(phone->IsToolsVisible());
    EXPECT_FALSE(phone->IsTaskListVisible());
    EXPECT_TRUE(phone->GetButton("button_left")->IsVisible());
    EXPECT_EQ(phone, tools["C"]->GetParent());
    EXPECT_FALSE(tools["C"]->IsVisible());
    EXPECT_EQ(-2 + 0.01f, pictures["C"]->GetZ());
    // The centre of the phone's screen, in the phone's own coordinates.
    EXPECT_EQ(gxVector(125, 167), gxVector(pictures["C"]->GetX(), pictures["C"]->GetY()));
    Add("A");
    Add("B");
    EXPECT_EQ("B", VisiblePictures()) << "a new tool hides the others";
    // B was added last but reads 2/3: the position follows the order the tools were made (A, B,
    // C), not the order they were added (C, A, B).
    EXPECT_EQ("2/3", phone->GetToolIndexText()->GetText()) << "the page opens with the new tool's caption";
    EXPECT_EQ("Hammer", phone->GetToolTitleText()->GetText());
    EXPECT_TRUE(phone->GetToolIndexText()->IsVisible());
    EXPECT_TRUE(phone->GetToolTitleText()->IsVisible());
    // Asking for the visible tool again keeps the tool already shown and its caption.
    phone->SetVisibleTool();
    EXPECT_EQ("2/3", phone->GetToolIndexText()->GetText());
    EXPECT_EQ("Hammer", phone->GetToolTitleText()->GetText());
    EXPECT_TRUE(phone->GetToolIndexText()->IsVisible());

    struct Step {
        const char* button;
        bool home;
        const char* current;
        const char* caption;
    };
    // From B (2/3): Right goes to C, Right again wraps to A, Left wraps back to C, Left reaches B;
    // the last two presses, made with the phone away from home, change nothing.
    const Step steps[] = {
        {"Right", true, "C", "3/3"}, {"Right", true, "A", "1/3"},  {"Left", true, "C", "3/3"},
        {"Left", true, "B", "2/3"},  {"Right", false, "B", "2/3"}, {"Left", false, "B", "2/3"},
    };
    for (const Step& s : steps) {
        // A step with `home` false puts the phone at x 0, which is not its home position.
        phone->SetXY(s.home ? Phone::kHomeX : 0.0f, Phone::kHomeY);
        phone->ButtonPress(s.button);
        EXPECT_EQ(s.current, phone->GetCurrentToolName()) << s.button << " to " << s.current;
        EXPECT_EQ(s.caption, phone->GetToolIndexText()->GetText()) << s.button << " to " << s.current;
        EXPECT_EQ(s.current, VisiblePictures()) << s.button << " to " << s.current;
        // During stepping only the pictures show; every tool object stays hidden.
        for (auto& t : tools) EXPECT_FALSE(t.second->IsVisible()) << t.first;
    }
    phone->SetXY(Phone::kHomeX, Phone::kHomeY);

    // Taking out the shown tool shows the first one.
    phone->RemoveTool(tools["B"]);
    // Removing the shown tool B falls back to the first remaining tool A, and the caption counts
    // the two left: 1/2.
    EXPECT_EQ("A", phone->GetCurrentToolName());
    EXPECT_EQ("1/2", phone->GetToolIndexText()->GetText());
    EXPECT_EQ("A", VisiblePictures());
    // An object that is not in the gallery is only hidden.
    CGameObject* stranger = Object("stranger");
    // RemoveTool on an object the gallery never held hides it and leaves the count at two.
    phone->RemoveTool(stranger);
    EXPECT_FALSE(stranger->IsVisible());
    EXPECT_EQ("1/2", phone->GetToolIndexText()->GetText());
    // A tool a script destroys leaves the gallery.
    tools["C"]->Destroy();
    // The frames give the phone time to notice the destroyed tool; erasing its entry keeps the
    // test from reaching the destroyed object again.
    Frames(0.1f);
    tools.erase("C");
    EXPECT_FALSE(phone->IsGalleryEmpty());
    phone->SetVisibleTool();
    phone->ButtonPress("Right");
    EXPECT_EQ("A", phone->GetCurrentToolName()) << "one tool: stepping changes nothing";
    EXPECT_EQ("1/1", phone->GetToolIndexText()->GetText());
    // With one tool left, a press on the screen hands that tool to the field, recorded as "SetTool
    // A".
    phone->ButtonPress("Screen");
    EXPECT_EQ(std::vector<std::string>{"SetTool A"}, field.calls);

    // The last tool out: back to the task list; an empty gallery page says so.
    phone->RemoveTool(tools["A"]);
    EXPECT_TRUE(phone->IsGalleryEmpty());
    EXPECT_TRUE(phone->IsTaskListVisible());
    EXPECT_EQ("", phone->GetCurrentToolName());
    Frames(0.1f);
    // The "no images" text shows only on the gallery page: hidden on the task list, shown after
    // "Inventory", hidden again after "ItemList", each checked a frame later.
    EXPECT_FALSE(phone->GetNoImagesText()->IsVisible());
    phone->ButtonPress("Inventory");
    Frames(0.1f);
    EXPECT_TRUE(phone->GetNoImagesText()->IsVisible());
    phone->ButtonPress("ItemList");
    Frames(0.1f);
    EXPECT_FALSE(phone->GetNoImagesText()->IsVisible());
}

TEST_F(GalleryTest, PhotoFliesOverTheObjectAndHome)
{
    // The script records where the photo was taken and, only when `add_tool` is set, adds the
    // photo tool to the gallery through TestAddTool.
    WritePhoneScript("function OnPhotographing(c)\n"
                     "  table.insert(calls, 'photo ' .. c.x .. ' ' .. c.y)\n"
                     "  if add_tool then TestAddTool() end\n"
                     "end\n");
    struct Case {
        bool addTool;
        float stayUntil; // after the photo, the phone stays over the object until
        float homeAt;    // and is home at
        bool galleryAfter;
    };
    // Without a new tool the phone is home by 0.3 s after the photo and the task list is back;
    // with one it stays over the object until 0.8 s, is home by 1.3 s, and shows the gallery.
    const Case cases[] = {{false, 0.0f, 0.3f, false}, {true, 0.8f, 1.3f, true}};
    for (const Case& c : cases) {
        KelmFramework::CEngine engine;
        engine.SetCustomCursorEnabled(true);
        sm().DoString(c.addTool ? "add_tool = true" : "add_tool = false");
        level.photoTasksOnly = c.addTool;
        phone = MakePhone();
        Frames(0.1f);
        Calls();
        CGameObject* object = Object("bird", 500, 300);
        manager->SetMousePosition(500, 300);
        phone->MakePhoto(object);
        EXPECT_TRUE(phone->IsInPhotoMode());
        // During a photo the phone takes layer 17 and a z one above the field's highest; at home
        // it returns to layer 15 and z 299.5.
        EXPECT_EQ(17.0f, phone->GetOwnLayer());
        EXPECT_EQ(field.maxZ + 1, phone->GetZ());
        EXPECT_FALSE(engine.IsCustomCursorEnabled());
        EXPECT_TRUE(phone->GetHoldPicture()->IsVisible());
        EXPECT_FALSE(phone->IsTaskListVisible());
        Frames(0.3f);
        phone->MakePhoto(object);
        // A second MakePhoto 0.3 s into the first is reported and the photo run goes on.
        EXPECT_TRUE(Reported("MakePhoto while a photo is being taken is ignored"));
        EXPECT_TRUE(phone->IsInPhotoMode());

        // The photo, half a second after the start (a frame or two later
        // here), with the middle of the phone's screen and the viewfinder
        // over the object.
        Frames(0.5f);
        // Calls gives the recorded calls joined by commas: the script's "photo 500 300" at the
        // mouse position, then "level Screen".
        EXPECT_EQ("photo 500 300,level Screen", Calls()) << c.addTool;
        EXPECT_EQ(phone->GetScreenCenter().x, phone->GetHoldPicture()->GetScrX());
        EXPECT_EQ(phone->GetScreenCenter().y, phone->GetHoldPicture()->GetScrY());
        EXPECT_FALSE(phone->IsInPhotoMode());
        EXPECT_TRUE(engine.IsCustomCursorEnabled()) << "the cursor comes back";
        EXPECT_FALSE(phone->GetHoldPicture()->IsVisible());
        EXPECT_EQ(object, phone->GetPhotoObject());
        if (c.stayUntil > 0) {
            // Checked half a second later, while the phone must still be over the object in the
            // case that adds a tool.
            Frames(c.stayUntil - 0.3f);
            EXPECT_FALSE(phone->IsInStartPos()) << c.addTool;
            EXPECT_EQ(17.0f, phone->GetOwnLayer()) << c.addTool;
        }
        Frames(1.0f);
        EXPECT_TRUE(phone->IsInStartPos()) << c.addTool << " at " << phone->GetX() << ", " << phone->GetY();
        EXPECT_EQ(299.5f, phone->GetZ()) << c.addTool;
        EXPECT_EQ(15.0f, phone->GetOwnLayer()) << c.addTool;
        EXPECT_EQ(c.galleryAfter, phone->IsToolsVisible()) << c.addTool;
        EXPECT_EQ(!c.galleryAfter, phone->IsTaskListVisible()) << c.addTool;
        // The earlier Calls drained the record, so an empty one here means the script ran only
        // once.
        EXPECT_EQ("", Calls()) << "one photo only";

        // The next photo may start; the remembered object goes with its object.
        phone->MakePhoto(object);
        EXPECT_TRUE(phone->IsInPhotoMode());
        object->Destroy();
        // Destroying the object clears the remembered photo object at once, yet the photo still
        // runs and records the same call.
        EXPECT_EQ(nullptr, phone->GetPhotoObject());
        Frames(3.0f);
        EXPECT_TRUE(phone->IsInStartPos());
        EXPECT_EQ("photo 500 300,level Screen", Calls());
        phone->ClearPhotoObject();
        EXPECT_EQ(nullptr, phone->GetPhotoObject());
        // The phone goes before the next case makes a new one, with a frame for the destruction to
        // take effect.
        phone->Destroy();
        phone = nullptr;
        Frames(0.1f);
    }
}

TEST_F(GalleryTest, APhoneThatGoesDuringAPhotoGivesTheCursorBack)
{
    KelmFramework::CEngine engine;
    phone = MakePhone();
    CGameObject* object = Object("bird");
    phone->MakePhoto(object);
    EXPECT_FALSE(engine.IsCustomCursorEnabled());
    Frames(0.2f);
    phone->Destroy();
    phone = nullptr;
    Frames(1.0f);
    EXPECT_TRUE(engine.IsCustomCursorEnabled());
    // Destroying the phone 0.2 s into the photo still restores the custom cursor, and no photo
    // call follows.
    EXPECT_EQ("load", Calls()) << "no photo from a phone that is gone";
}

} // namespace
