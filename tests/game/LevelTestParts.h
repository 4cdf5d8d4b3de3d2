// Stand-ins for a level's play field and phone: plain entities that record
// what the level asks of them, so level and panel tests need neither; and the
// fixture of those tests (a current player, an entity manager, the stand-ins).
#pragma once

#include "GameFixture.h"
#include "src/Extended/Scripting/ScriptLog.h"

#include "framework/EntityManager.h"
#include "framework/EntityRef.h"
#include "src/Screens/Level/LevelParts.h"
#include "src/Screens/Level/LevelScreen.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// This record is shared by the fakes and the tests. calls lists each request in order, field and
// phone are checked references set when the fakes are built, and the flags answer the fakes'
// queries.
struct LevelPartsLog {
    std::vector<std::string> calls;
    KelmFramework::EntityRef field, phone;
    KelmFramework::TEntityRef<CGameObject> tool;
    bool galleryEmpty = true;
    bool taskListVisible = false;
    bool enabled = false;
    int count(const std::string& call) const
    {
        int n = 0;
        // Only exact matches are counted, so "SetTool" does not count "SetTool nil".
        for (const std::string& c : calls) n += c == call;
        return n;
    }
};

class FakePlayField : public KelmFramework::CEntity, public ILevelPlayField {
public:
    explicit FakePlayField(LevelPartsLog* log) : m_log(log)
    {
        SetName("field");
        // The fake adds itself to the current entity manager and publishes itself in the log.
        // Tests can therefore reach it without going through the level.
        KelmFramework::EntityManager::GetCurrent()->AddEntity(this);
        log->field = this;
    }
    KelmFramework::CEntity* GetEntity() override { return this; }
    void Load(const std::string& path) override { m_log->calls.push_back("Load " + path); }
    void SetEnabled(bool on) override
    {
        m_log->enabled = on;
        m_log->calls.push_back(on ? "SetEnabled 1" : "SetEnabled 0");
    }
    // As the play field answers: the largest own Z of its objects plus 0.01,
    // with a scene whose own objects reach up to 6.99.
    float GetMaxObjectsZ() const override
    {
        float z = 6.99f;
        for (KelmFramework::CEntity* c : GetChildren())
            if (dynamic_cast<CGameObject*>(c)) z = std::max(z, c->GetZ());
        // For example, with no child above 6.99 the answer is 7.0. A child object at Z 9 makes it
        // 9.01.
        return z + 0.01f;
    }
    CGameObject* GetTool() const override { return m_log->tool.GetAlive(); }
    bool Hint() override
    {
        m_log->calls.push_back("Hint");
        return true;
    }
    void SetTool(CGameObject* tool) override
    {
        // The tool is held only through the log's checked reference, so GetTool answers from that
        // reference.
        m_log->tool = tool;
        m_log->calls.push_back(tool ? "SetTool" : "SetTool nil");
    }
    CGameObject* CreateObject(const std::string& name, const gxAnimation* animation, float x, float y, float z,
                              float angle, float scaleX, float scaleY) override
    {
        // The angle arrives in degrees and is turned into radians, so 90 becomes about 1.5708.
        auto* o = new CGameObject(name, animation, x, y, z, angle * 3.1415927f / 180.0f, scaleX, scaleY);
        o->AttachTo(this);
        return o;
    }

private:
    LevelPartsLog* m_log;
};

class FakePhone : public KelmFramework::CEntity, public ILevelPhone {
public:
    explicit FakePhone(LevelPartsLog* log) : m_log(log)
    {
        SetName("phone");
        KelmFramework::EntityManager::GetCurrent()->AddEntity(this);
        log->phone = this;
    }
    KelmFramework::CEntity* GetEntity() override { return this; }
    void FillTaskList() override { m_log->calls.push_back("FillTaskList"); }
    void UpdateTaskList() override { m_log->calls.push_back("UpdateTaskList"); }
    gxVector GetTaskPosition(const std::string& name) override
    {
        // A "coin" flies to the level's coin target. Every other name flies to (600, 400), the
        // landing point the flight tests check.
        return name == "coin" ? gxVector(LevelScreen::kCoinTargetX, LevelScreen::kCoinTargetY) : gxVector(600, 400);
    }
    bool IsTaskListVisible() const override { return m_log->taskListVisible; }
    void SetVisibleTaskList() override
    {
        m_log->taskListVisible = true;
        m_log->calls.push_back("SetVisibleTaskList");
    }
    void SetVisibleTool() override
    {
        m_log->taskListVisible = false;
        m_log->calls.push_back("SetVisibleTool");
    }
    bool IsGalleryEmpty() override { return m_log->galleryEmpty; }
    bool IsInStartPos() const override { return true; }
    void RechargeHint() override { m_log->calls.push_back("RechargeHint"); }
    void SetToolButtonsEnabled(bool on) override { m_log->calls.push_back(on ? "ToolButtons 1" : "ToolButtons 0"); }
    void AddTool(CGameObject* tool, CGameObject*) override { m_log->calls.push_back("AddTool " + tool->GetName()); }

private:
    LevelPartsLog* m_log;
};

// Installs the stand-ins for the life of the scope.
struct FakeLevelParts {
    explicit FakeLevelParts(LevelPartsLog* log)
    {
        LevelPartsFactory f;
        // Both makers capture the log pointer, so the log must outlive every level built while
        // these fakes are installed.
        f.makePhone = [log](LevelScreen&) -> ILevelPhone* { return new FakePhone(log); };
        f.makePlayField = [log](LevelScreen&) -> ILevelPlayField* { return new FakePlayField(log); };
        SetLevelPartsFactory(f);
    }
    // Leaving the scope puts back a default-constructed factory.
    ~FakeLevelParts() { SetLevelPartsFactory(LevelPartsFactory()); }
};

class LevelFixture : public GameFixture {
protected:
    // The log is declared before parts, so it already exists when parts takes its address.
    LevelFixture() : manager(new KelmFramework::EntityManager), parts(&log)
    {
        SetScriptLogTap([this](const std::string& t) { reports.push_back(t); });
        GameManager* gm = Manager();
        gm->AddPlayer("Ann");
        gm->SetCurrPlayer("Ann");
        fake.Random_SetSeed(7);
        texture = fake.AddTexture(8, 8);
    }
    ~LevelFixture() override
    {
        // The manager is reset first, so the fakes, which write to log, are deleted while log
        // still exists. The tap is removed before this goes away.
        manager.reset();
        SetScriptLogTap(nullptr);
    }
    bool Reported(const std::string& part) const
    {
        // A report matches if it contains the given text anywhere.
        for (const std::string& r : reports)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<KelmFramework::EntityManager> manager;
    LevelPartsLog log;
    FakeLevelParts parts;
    gxTexture texture = 0;
};
