// One level of the game: a screen made from the path of its Lua script. It
// makes the level's phone, bottom panel and play field as its children,
// keeps the task list and which tasks each object name belongs to, sends
// every found object on a timed flight to its task line, decides when the
// level is complete and tells the level script ("OnWin" once).
//
// Every scene object the level keeps (the flying objects, the targets of its
// timed actions) is held by a checked reference: a flight whose object a
// script destroyed still finishes its bookkeeping, and touches nothing.
#pragma once

#include "framework/EntityRef.h"
#include "src/Extended/ScreenEx.h"
#include "src/Screens/Common/QuestionListener.h"
#include "src/Screens/Level/LevelParts.h"
#include "src/Screens/Level/Panel/PanelHost.h"
#include "src/Screens/Level/Task.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameObject;
class IAction;
class Panel;

// The level is what its play field, phone and panel report to
// (IPlayFieldLevel, IPhoneLevel, IPanelLevel).
class LevelScreen : public CScreenEx,
                    public CQuestionListener,
                    public IPlayFieldLevel,
                    public IPhoneLevel,
                    public IPanelLevel {
public:
    // Makes the phone, the panel and the play field, runs the level script,
    // fills the phone's task list and saves the profiles.
    explicit LevelScreen(const std::string& scriptPath);
    ~LevelScreen() override;

    // With the developer switch on, F10 wins the level.
    void Update(float dt) override;
    void Render() override {}
    void Stop() override;
    void Resume() override;
    void OnGainFocus() override;
    void OnLostFocus() override;
    void OnScreenShown() override;
    void OnScreenHide() override;
    // Fades in from 0.95 (what "load_level" does).
    void ShowFromLoad();
    // Destroys the objects still in flight and cancels their timed actions.
    virtual void DestroySelf();

    void ButtonPress(const std::string& name) override;
    void OnAnswer(const std::string& answer, int value) override;

    // ---- tasks ----
    // A task whose singular key is listed already is not added again.
    void AddTask(const Task& task);
    bool IsTaskObject(const std::string& name) const;
    bool IsTaskObject(CGameObject* object) override;
    // The first task of the name that still lists it (else its first task);
    // null, with an Error row, for a name no task holds.
    Task* GetTask(const std::string& name);
    std::shared_ptr<Task> GetTaskShared(const std::string& name);
    bool HasTask(const Task& task) const;
    Task* GetTaskByAlias(const std::string& singularKey);
    std::shared_ptr<Task> GetTaskByAliasShared(const std::string& singularKey);
    int GetNTasks() const { return int(m_tasks.size()); }
    bool HasTaskObjects() const;
    bool HasPhotoTasksOnly() const;
    bool IsCompleteLevel();
    // The listed tasks in the order added.
    const std::vector<std::shared_ptr<Task>>& GetTasks() const { return m_tasks; }

    // ---- finds ----
    // Called by the play field while the object still is one of its
    // children: counts a coin, books the find and starts the flight.
    void OnObjectFound(CGameObject* object) override;
    // A find without flight: the object stays where it is.
    void OnObjectFoundFast(CGameObject* object);
    int GetFlyingCount() const { return int(m_flights.size()); }
    bool IsWon() const { return m_won; }
    float GetLevelTime() const { return m_levelTime; }

    // ---- parts (null when the level has none or it is gone) ----
    Panel* GetPanel() const;
    KelmFramework::CEntity* GetPlayField() const { return m_playField.GetEntity(); }
    KelmFramework::CEntity* GetPhone() const { return m_phone.GetEntity(); }

    // ---- what the play field asks ----
    IPlayFieldPhone* GetFieldPhone() override { return m_phone.Get(); }
    IPlayFieldPanel* GetFieldPanel() override;

    // ---- what the phone asks ----
    std::vector<const Task*> GetPhoneTasks() override;
    const Task* GetPhoneTaskOfObject(const std::string& objectName) override { return GetTask(objectName); }
    bool PhoneHasPhotoTasksOnly() override { return HasPhotoTasksOnly(); }
    void PhoneLevelButtonPress(const std::string& name) override { ButtonPress(name); }
    IPhoneField* GetPhoneField() override { return m_playField.Get(); }

    // ---- what the panel asks ----
    ILevelPlayField* GetPanelField() override { return m_playField.Get(); }
    KelmFramework::CEntity* GetPanelPhone() override { return GetPhone(); }

    // Where a found coin flies: the panel's coin counter.
    static constexpr float kCoinTargetX = 170.0f;
    static constexpr float kCoinTargetY = 38.0f;

private:
    void ReportTasksWithoutObjects(const std::string& scriptPath);

    struct Flight {
        KelmFramework::TEntityRef<CGameObject> object;
        std::string name;
        int task = -1; // index in m_tasks, -1 for an object no task holds
        std::vector<std::shared_ptr<IAction>> actions;
    };

    // The first task of the name that still lists it; -1 for none.
    int FindTaskIndex(const std::string& name) const;
    void OnObjectAddToPanel(KelmFramework::EntityId id);
    void CancelFlights();

    PartRef<ILevelPlayField> m_playField;
    KelmFramework::TEntityRef<Panel> m_panel;
    PartRef<ILevelPhone> m_phone;
    std::vector<std::shared_ptr<Task>> m_tasks;
    // Each name to every task that holds it, in the order added.
    std::map<std::string, std::vector<int>> m_objectTasks;
    // By object id (the order of creation).
    std::map<KelmFramework::EntityId, Flight> m_flights;
    bool m_won = false;
    bool m_scriptLoaded = true; // the level script ran to its end
    std::string m_scriptPath;
    unsigned m_coinsFound = 0; // in this play of the level
    float m_levelTime = 0.0f;
};

// "load_level": a level for the script, shown fading in from 0.95.
LevelScreen* LoadLevel(const std::string& scriptPath);
