// For phone tests: a fake engine whose application folder is a temporary
// folder (the phone's layout and script are written there at test time), an
// entity manager with a resource library of the phone's pictures, the fonts
// and texts the phone uses, a fake level and a fake play field.
#pragma once

#include "engine/gxAnimation.h"
#include "engine/gxResourceLibrary.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "framework/StringManager.h"
#include "platform/File.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/FontRegistry.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Screens/Level/Phone/Phone.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/Task.h"
#include "support/FakeGX.h"
#include "support/TempDir.h"
#include "support/TestFont.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

// Records each call the phone makes to the play field. The tool and the hint answer can be set by
// tests.
class FakePhoneField : public IPhoneField {
public:
    // GetAlive gives null once the tool entity is gone, so the phone never sees a destroyed tool.
    CGameObject* GetTool() const override { return tool.GetAlive(); }
    void SetTool(CGameObject* t) override
    {
        // Logged as "SetTool <name>" or "SetTool null"; the routing tests compare against these
        // strings exactly.
        calls.push_back(t ? "SetTool " + t->GetName() : "SetTool null");
        tool = t;
    }
    float GetMaxObjectsZ() const override { return maxZ; }
    bool Hint() override
    {
        calls.push_back("Hint");
        // hintShown lets a test make the field answer that there was no hint to show.
        return hintShown;
    }
    KelmFramework::TEntityRef<CGameObject> tool;
    float maxZ = 50;
    bool hintShown = true;
    std::vector<std::string> calls;
};

// The tasks are kept in a std::list, so the pointers handed to the phone stay valid when Add
// appends more tasks.
class FakePhoneLevel : public IPhoneLevel {
public:
    std::vector<const Task*> GetPhoneTasks() override
    {
        std::vector<const Task*> out;
        for (const Task& t : tasks) out.push_back(&t);
        return out;
    }
    const Task* GetPhoneTaskOfObject(const std::string& name) override
    {
        // Returns the first task holding the object, or null if no task holds it.
        for (const Task& t : tasks)
            if (t.HasObject(name)) return &t;
        return nullptr;
    }
    bool PhoneHasPhotoTasksOnly() override { return photoTasksOnly; }
    void PhoneLevelButtonPress(const std::string& name) override { calls.push_back("Level " + name); }
    IPhoneField* GetPhoneField() override { return field; }

    // Returns the new task, so a test can mark objects as found on it in the same statement.
    Task& Add(const std::string& singular, const std::string& plural, std::vector<std::string> names)
    {
        tasks.emplace_back(singular, plural);
        for (const std::string& n : names) tasks.back().AddObject(n);
        return tasks.back();
    }
    std::list<Task> tasks;
    IPhoneField* field = nullptr;
    bool photoTasksOnly = false;
    std::vector<std::string> calls;
};

// The phone asks the engine for its data files below the test's folder.
class PhoneGX : public FakeGX {
public:
    const char* Resource_FullPath(const char* name) override
    {
        // A null name gives the root itself. The stored string keeps the returned pointer valid
        // until the next call.
        path = root + (name ? name : "");
        return path.c_str();
    }
    std::string root;

private:
    std::string path;
};

// Buttons of a full layout: every element the phone reads, plus a camera
// and a pause button.
inline const char* FullPhoneLayout()
{
    // Six elements the phone reads, with the hint button at z 3, plus one element it does not
    // read, which must be ignored.
    return "<Phone>\n"
           "  <button_screen message=\"Screen\" x=\"36\" y=\"27\"/>\n"
           "  <button_left message=\"Left\" x=\"40\" y=\"300\"/>\n"
           "  <button_right message=\"Right\" x=\"180\" y=\"300\"/>\n"
           "  <button_hint message=\"SOS\" x=\"120\" y=\"420\" z=\"3\"/>\n"
           "  <button_inventory message=\"Inventory\" x=\"60\" y=\"380\"/>\n"
           "  <button_item_list message=\"ItemList\" x=\"140\" y=\"380\"/>\n"
           "  <unknown message=\"Nothing\"/>\n"
           "</Phone>\n";
}

class PhoneFixture : public ::testing::Test {
protected:
    // The members are built in declaration order, so the engine scope is in place before the
    // entity manager is created.
    PhoneFixture() : scope(fake), manager(new KelmFramework::EntityManager)
    {
        // Both the engine root and the application folder end in "/", so data names are appended
        // directly.
        fake.root = dir.Path() + "/";
        ::platform::SetApplicationFolder(dir.Path() + "/");
        // Script errors and script log lines both end up in reports, which Reported searches.
        sink = sm().AddErrorSink([this](const std::string& t) { reports.push_back(t); });
        SetScriptLogTap([this](const std::string& t) { reports.push_back(t); });

        // Opaque pictures whose sizes set the wallpaper (180 by 280), the body (240 by 400) and
        // the smaller parts.
        AddPicture("wall.png", 180, 280);
        AddPicture("body.png", 240, 400);
        AddPicture("hold.png", 64, 64);
        AddPicture("marker.png", 8, 8);
        AddPicture("off.png", 40, 40);
        // Resource names map to the pictures above; the hint-off sprite uses the whole 40 by 40
        // "Off" texture.
        fake.files["main.res"] = "Texture PhoneWallBig01 { filename = wall.png }\n"
                                 "Texture PhoneBigBlack { filename = body.png }\n"
                                 "Texture PhoneHold { filename = hold.png }\n"
                                 "Texture Marker { filename = marker.png }\n"
                                 "Texture Off { filename = off.png }\n"
                                 "Sprite PhoneBttnHintOff { texture = Off rect = 0, 0, 40, 40 }\n";
        library.reset(new gxResourceLibrary("main.res"));
        manager->SetResourceLibrary(library.get());

        AddTestFontFiles(fake);
        // All four fonts the phone uses load the same test font file.
        for (const char* font : {"Arial18", "Default", "Default14", "Main"}) AddFont(font, "f.fnt");

        // PEAR shares APPLE's text to test ordering of equal texts, BLANK is empty, LONG wraps,
        // and HUGES is 400 characters long.
        fake.files["lang.txt"] = "[GXSTRINGTABLE]\n"
                                 "NO_IMAGES = \"No images\"\n"
                                 "KEY = \"Key\"\nKEYS = \"keys\"\n"
                                 "APPLE = \"Apple\"\nAPPLES = \"apples\"\n"
                                 "ZEBRA = \"A zebra\"\nZEBRAS = \"zebras\"\n"
                                 "PEAR = \"Apple\"\nPEARS = \"pears\"\n"
                                 "LONG = \"A long long long long line\"\nLONGS = \"longs\"\n"
                                 "TOOL_A = \"Hammer\"\n"
                                 "BLANK = \"\"\nHUGE = \"Zzz\"\n"
                                 "HUGES = \"" +
                                 std::string(400, 'x') + "\"\n";
        KelmFramework::StringManager::Instance()->Load("lang.txt");

        // The game's Lua API ("Vector", which the photo hands to the script).
        GameManager::Instance()->SetSaveFolder(dir.Path());
        // The level hands the phone this fixture's field.
        level.field = &field;
        WriteData("data/Screens/Phone.xml", FullPhoneLayout());
        // A layout and a default script exist before any test makes a phone; tests may overwrite
        // either.
        WritePhoneScript("");
        // Once: a second def would make an overload set Lua cannot choose from.
        static bool bound = false;
        // The Lua state outlives each fixture, so the binding is made only once per run.
        if (!bound) luabind::module(sm().GetLuaState())[luabind::def("TestHintTimer", &MakeHintTimerObject)];
        bound = true;
        // Cleared so that messages produced during setup do not count in tests.
        reports.clear();
    }
    ~PhoneFixture() override
    {
        // Entities go first, then the game manager and a Lua collection pass, and only then the
        // resources, fonts and strings; the error sink and log tap are detached last.
        manager.reset();
        GameManager::DestroyInstance();
        sm().DoString("collectgarbage()");
        library.reset();
        ClearFonts();
        KelmFramework::StringManager::DestroyInstance();
        SetScriptLogTap(nullptr);
        sm().RemoveErrorSink(sink);
        ::platform::ResetApplicationFolder();
    }
    static CScriptManager& sm() { return GetScriptManager(); }
    // The "hint_timer" object a phone script registers: an animation of that
    // many frames.
    static void MakeHintTimerObject(CScreenEx* screen, int frames)
    {
        gxAnimation animation(0, frames, 1.0f, 0, 0, 10, 10);
        // The object is created on the given screen under the name the phone looks for.
        screen->CreateObject("hint_timer", &animation, 0, 0, 0, 0, 1, 1);
    }

    void AddPicture(const std::string& file, int w, int h)
    {
        FakeGX::Texture t;
        t.w = t.imgW = w;
        t.h = t.imgH = h;
        // Every pixel opaque white; the texture and image sizes are equal.
        t.pixels.assign(size_t(w) * size_t(h), 0xFFFFFFFF);
        fake.textureFiles[file] = t;
    }
    void WriteData(const std::string& name, const std::string& text)
    {
        std::filesystem::path path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the phone reads it.
        std::ofstream(path) << text;
    }
    // The phone script records every callback in the global "calls".
    void WritePhoneScript(const std::string& extra)
    {
        // extra is appended after the defaults, so a function it defines again, such as
        // PhoneOnSceneLoad, replaces the default one.
        WriteData("data/Lua/Screens/Phone.lua",
                  "calls = {}\n"
                  "function PhoneOnSceneLoad(p) table.insert(calls, 'load') end\n"
                  "function PhoneOnButtonPress(n) table.insert(calls, 'press ' .. n) end\n"
                  "function OnButtonPress(n) table.insert(calls, 'level ' .. n) end\n"
                  "function GetTextTool(t) return 'TOOL_A' end\n"
                  "function OnPhotographing(c) table.insert(calls, 'photo') end\n" +
                      extra);
    }
    std::string Calls()
    {
        // "calls or {}" yields an empty string if a script never made the table.
        sm().DoString("calls_text = table.concat(calls or {}, ',')");
        lua_State* L = sm().GetLuaState();
        lua_getglobal(L, "calls_text");
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        // The log is emptied after reading, so each call returns only the callbacks since the
        // previous one.
        sm().DoString("calls = {}");
        return s;
    }
    bool Reported(const std::string& part) const
    {
        for (const std::string& r : reports)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }
    Phone* MakePhone()
    {
        auto* phone = new Phone(&level);
        // Z 299.5 and layer 15, the values the panel's coin checks also use.
        phone->SetZ(299.5f);
        phone->SetLayer(15);
        return phone;
    }
    // A scene object made the way the play field makes them.
    CGameObject* Object(const std::string& name, float x = 500, float y = 300)
    {
        // The fixture owns each animation for the whole test; the object gets only its raw
        // pointer.
        animations.emplace_back(new gxAnimation(0, 1, 0.0f, 0, 0, 10, 10));
        return new CGameObject(name, animations.back().get(), x, y, 1.0f, 0.0f, 1.0f, 1.0f);
    }
    void Frames(float seconds, float dt = 0.1f)
    {
        // The 1e-4 margin stops summed steps from adding a frame: Frames(0.3) updates at t = 0,
        // 0.1 and 0.2, then stops even if t sums to 0.30000001.
        for (float t = 0; t < seconds - 1e-4f; t += dt) manager->Update(dt);
    }

    PhoneGX fake;
    FakeGX::Scope scope;
    ktest::TempDir dir;
    std::unique_ptr<KelmFramework::EntityManager> manager;
    std::unique_ptr<gxResourceLibrary> library;
    std::vector<std::unique_ptr<gxAnimation>> animations;
    FakePhoneField field;
    FakePhoneLevel level;
    std::vector<std::string> reports;
    // Handle from AddErrorSink, needed to remove the sink in the destructor.
    int sink = 0;
};
