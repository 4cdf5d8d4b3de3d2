// For play field tests: a fake level (with a fake phone and panel) around a
// play field on the fake engine, a Lua recorder of the callbacks, mouse and
// key helpers, and a generated 8x8 picture.
#pragma once

#include "SceneFixture.h"

#include "engine/GX.h"
#include "engine/gxEmitter.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayField.h"
#include "src/Screens/Level/PlayField/PlayFieldHost.h"

#include <set>
#include <string>
#include <vector>

// Stands in for the level that owns a play field, so tests can drive the field and read back what
// it reports. The fake phone and panel only record calls into public vectors and counters.
// FakeLevel sends each found object to the Lua recorder, so level callbacks land in the same
// ordered trace as the script callbacks. PlayFieldFixture builds the level, attaches a field to
// it, defines the recording callbacks and runs one frame. Tests then place objects, move the
// pointer, press keys and read the trace with Calls, which empties it.
struct FakeFieldPhone : IPlayFieldPhone {
    bool home = true;
    int recharges = 0;
    std::vector<bool> toolButtons;
    std::vector<std::string> added; // "tool>target"
    bool IsInStartPos() const override { return home; }
    void RechargeHint() override { ++recharges; }
    void SetToolButtonsEnabled(bool enabled) override { toolButtons.push_back(enabled); }
    void AddTool(CGameObject* tool, CGameObject* target) override
    {
        // A null tool or target is written as "nil", for example "key>nil".
        added.push_back((tool ? tool->GetName() : "nil") + ">" + (target ? target->GetName() : "nil"));
    }
};

struct FakeFieldPanel : IPlayFieldPanel {
    std::vector<bool> allow;
    void AllowInput(bool a) override { allow.push_back(a); }
};

class FakeLevel : public KelmFramework::CEntity, public IPlayFieldLevel {
public:
    void OnObjectFound(CGameObject* object) override
    {
        // Goes through the fixture's Lua rec, so this entry lands right after the script's own
        // callback, as in "found a|level a".
        GetScriptManager().DoString("rec('level " + object->GetName() + "')");
    }
    bool IsTaskObject(CGameObject* object) override { return tasks.count(object->GetName()) != 0; }
    // Clearing withPhone makes the field see a level that has no phone at all.
    IPlayFieldPhone* GetFieldPhone() override { return withPhone ? &phone : nullptr; }
    IPlayFieldPanel* GetFieldPanel() override { return &panel; }

    std::set<std::string> tasks;
    bool withPhone = true;
    FakeFieldPhone phone;
    FakeFieldPanel panel;
};

class PlayFieldFixture : public SceneFixture {
public:
    PlayFieldFixture()
    {
        RegisterGameLuaApi();
        level = new FakeLevel;
        manager->AddEntity(level);
        // The field is attached under the level as an entity, so destroying the level also takes
        // the field down after a frame.
        field = new PlayField(level);
        field->AttachTo(level);
        // A small picture: opaque but for the texel (6, 1).
        texture = Picture(8, 8, 0xFFFFFFFFu);
        SetTexel(texture, 6, 1, 0x00FFFFFFu);
        // Every callback records itself. OnObjectMouseDown returns the global miss, which starts
        // as true, so a press on an object counts as a miss until a test sets miss = false or
        // replaces the function.
        Run("calls = {} function rec(s) calls[#calls + 1] = s end "
            "function OnObjectMouseEnter(o) rec('enter ' .. o:GetName()) end "
            "function OnObjectMouseLeave(o) rec('leave ' .. o:GetName()) end "
            "function OnObjectMouseDown(o) rec('down ' .. o:GetName()) return miss end "
            "function OnObjectMouseUp(o) rec('up ' .. o:GetName()) end "
            "function OnObjectFound(o) rec('found ' .. o:GetName()) end "
            "function OnToolApply(t, o) rec('apply ' .. t:GetName() .. ' ' .. o:GetName()) end "
            "function OnSetTool(t) rec('settool ' .. t:GetName()) end "
            "function OnToolFound(t) rec('toolfound ' .. t:GetName()) end "
            "miss = true");
        Frame(0.0f); // admission
    }
    ~PlayFieldFixture() override
    {
        // Nils play_field, the recorder and every hook the tests define, so none of them outlives
        // this fixture in the script globals.
        Run("calls = nil play_field = nil "
            "for _, n in ipairs({'OnObjectMouseEnter', 'OnObjectMouseLeave', 'OnObjectMouseDown', "
            "'OnObjectMouseUp', 'OnObjectFound', 'OnToolApply', 'OnSetTool', 'OnToolFound', 'OnUpdate', "
            "'DefaultOnObjectMouseEnter', 'GetFindableObjects', 'GetAdditionalHintObjects', 'HintCloseButton', "
            "'GetHintZ', 'IsPhotoObjects', 'StartLevelById', 'OnMouseMove', 'OnSceneFree'}) do _G[n] = nil end");
        if (GameManager::Exists()) GameManager::DestroyInstance();
    }

    // The recorded callbacks, joined by "|", and forgotten.
    std::string Calls()
    {
        // A missing calls table gives an empty string, and a fresh list starts either way.
        Run("local t = calls or {} joined = table.concat(t, '|') calls = {}");
        std::string s = Global("joined");
        return s == "nil" ? "" : s;
    }
    CGameObject* Object(const std::string& name, float x, float y, float z = 1.0f, float angle = 0.0f,
                        float scale = 1.0f)
    {
        // Every object uses the shared 8x8 picture, with one scale for both axes.
        return field->CreateObject(name, Anim(texture, 8, 8), x, y, z, angle, scale, scale);
    }
    void Mouse(float x, float y)
    {
        fake.mouseX = x;
        fake.mouseY = y;
        manager->SetMousePosition(x, y);
    }
    // One frame with the key pressed in it.
    void Press(int key = GXK_LBUTTON, float dt = 0.1f)
    {
        // The key is pressed and held for this frame only; removing it from held afterwards makes
        // the next frame see it released.
        fake.pressed.insert(key);
        fake.held.insert(key);
        Frame(dt);
        fake.ClearFrameInput();
        fake.held.erase(key);
    }
    bool Alive(const KelmFramework::EntityRef& ref) const { return ref.Get() != nullptr; }

    FakeLevel* level = nullptr;
    PlayField* field = nullptr;
    gxTexture texture = 0;
};
