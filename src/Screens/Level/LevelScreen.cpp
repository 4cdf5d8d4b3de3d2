/*
 * Builds and runs a level. The constructor makes the phone and the play field through the
 * installed factory, or the game's own when a maker is empty, makes the panel, attaches all three
 * as children, runs the level script and fills the phone's task list. Tasks live in m_tasks, with
 * m_objectTasks mapping each object name to task indices. A found object either flies to the phone
 * (OnObjectFound arms timer actions kept in m_flights by entity id, and those end in
 * OnObjectAddToPanel) or counts at once (OnObjectFoundFast). Update checks for completion each
 * frame and calls the script's OnWin once.
 */
#include "src/Screens/Level/LevelScreen.h"

#include "engine/GX.h"
#include "engine/gxAnimation.h"
#include "framework/AnimationEffector.h"
#include "framework/EntityManager.h"
#include "framework/HtmlLog.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/Console.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/Timer/EntityCall.h"
#include "src/Screens/Common/PauseScreen.h"
#include "src/Screens/Level/FlightKeys.h"
#include "src/Screens/Level/Panel/Panel.h"
#include "src/Screens/Level/Phone/Phone.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayField.h"

#include <algorithm>
#include <set>

using namespace KelmFramework;

namespace {

LevelPartsFactory& Factory()
{
    // A function-local static exists from its first use on, whenever SetLevelPartsFactory or a
    // level runs first.
    static LevelPartsFactory factory;
    return factory;
}

const float kPhoneZ = 299.5f;
const float kPhoneLayer = 15.0f;
const float kPanelZ = 297.4f;
const float kPanelLayer = 10.0f;
const int kF10 = 121;
const char* const kTailFile = "data/ParticleSystem/ObjectMoveTail.psi";
const char* const kTailSprite = "ZoneHighlightParticle";

EntityManager* ManagerOf(CEntity* entity)
{
    // An entity not yet added to a manager falls back to the current one.
    return entity->GetManager() ? entity->GetManager() : EntityManager::GetCurrent();
}

} // namespace

void SetLevelPartsFactory(LevelPartsFactory factory)
{
    Factory() = std::move(factory);
}

const LevelPartsFactory& GetLevelPartsFactory()
{
    return Factory();
}

LevelScreen::LevelScreen(const std::string& scriptPath) : CScreenEx(scriptPath), m_scriptPath(scriptPath)
{
    const LevelPartsFactory& factory = Factory();
    m_phone = PartRef<ILevelPhone>(factory.makePhone ? factory.makePhone(*this) : new Phone(this));
    if (CEntity* phone = GetPhone()) {
        phone->AttachTo(this);
        phone->SetZ(kPhoneZ);
        phone->SetLayer(kPhoneLayer);
    }
    auto* panel = new Panel(this);
    m_panel = panel;
    panel->AttachTo(this);
    panel->SetZ(kPanelZ);
    panel->SetLayer(kPanelLayer);
    m_playField = PartRef<ILevelPlayField>(factory.makePlayField ? factory.makePlayField(*this) : new PlayField(this));
    if (m_playField) {
        // The script runs before the play field is attached, as the interface requires.
        m_playField->Load(scriptPath);
        // A play field its own script destroyed counts as loaded.
        m_scriptLoaded = !m_playField || m_playField->ScriptLoaded();
        if (CEntity* field = GetPlayField()) field->AttachTo(this);
        // Missing objects are reported only when the script ran to its end.
        if (m_scriptLoaded) ReportTasksWithoutObjects(scriptPath);
    }
    // The task list is filled only after Load has run.
    if (m_phone) m_phone->FillTaskList();
    if (GameManager::Exists()) GameManager::Instance()->SavePlayers();
    if (m_phone) {
        // A level with only photo tasks opens on the tool, and any other level on the task list.
        if (HasPhotoTasksOnly()) m_phone->SetVisibleTool();
        else m_phone->SetVisibleTaskList();
    }
}

// A task that names an object the scene does not have can never be done, and
// the level never ends: the author reads why in the game log.
void LevelScreen::ReportTasksWithoutObjects(const std::string& scriptPath)
{
    // The set makes sure each missing name is reported once, even when several tasks name it.
    std::set<std::string> told;
    for (const auto& task : m_tasks)
        for (const std::string& name : task->GetObjects())
            if (!(m_playField && m_playField->HasObject(name)) && told.insert(name).second)
                HtmlLog::Instance().Error(scriptPath + ": the task \"" + task->GetTextSingular() +
                                          "\" names the object \"" + name +
                                          "\", which the scene does not have; the level cannot be finished");
}

LevelScreen::~LevelScreen()
{
    CancelFlights();
}

Panel* LevelScreen::GetPanel() const
{
    return m_panel.GetAlive();
}

IPlayFieldPanel* LevelScreen::GetFieldPanel()
{
    return GetPanel();
}

std::vector<const Task*> LevelScreen::GetPhoneTasks()
{
    std::vector<const Task*> tasks;
    for (const auto& task : m_tasks) tasks.push_back(task.get());
    return tasks;
}

// ---- tasks ----

void LevelScreen::AddTask(const Task& task)
{
    // AddTask never lists two tasks with the same singular text, so at most one index matches.
    int index = -1;
    for (size_t i = 0; i < m_tasks.size(); ++i)
        if (m_tasks[i]->GetTextSingular() == task.GetTextSingular()) index = int(i);
    if (index >= 0) {
        // The listed task stays as it is; names it does not hold stay
        // unmapped, since finding them could never complete it.
        const Task& listed = *m_tasks[size_t(index)];
        for (const std::string& name : task.GetObjects())
            if (!listed.HasObject(name) && !IsTaskObject(name))
                ScriptLogWarning("Task \"" + task.GetTextSingular() + "\" is listed already; object \"" + name +
                                 "\" is not added to it");
        return;
    }
    m_tasks.push_back(std::make_shared<Task>(task));
    // In this code tasks are only appended, so this index stays valid in m_objectTasks.
    int added = int(m_tasks.size()) - 1;
    for (const std::string& name : task.GetObjects()) {
        std::vector<int>& tasks = m_objectTasks[name];
        // A name listed twice in one task is mapped once.
        if (std::find(tasks.begin(), tasks.end(), added) == tasks.end()) tasks.push_back(added);
    }
}

bool LevelScreen::IsTaskObject(const std::string& name) const
{
    return m_objectTasks.count(name) != 0;
}

bool LevelScreen::IsTaskObject(CGameObject* object)
{
    return object && IsTaskObject(object->GetName());
}

int LevelScreen::FindTaskIndex(const std::string& name) const
{
    auto it = m_objectTasks.find(name);
    if (it == m_objectTasks.end()) return -1;
    // Returns the first mapped task, in insertion order, that still reports holding the name; -1
    // when none does.
    for (int index : it->second)
        if (m_tasks[size_t(index)]->HasObject(name)) return index;
    return -1;
}

std::shared_ptr<Task> LevelScreen::GetTaskShared(const std::string& name)
{
    auto it = m_objectTasks.find(name);
    if (it == m_objectTasks.end()) {
        ScriptLogError("No task holds the object \"" + name + "\"");
        return nullptr;
    }
    int index = FindTaskIndex(name);
    // When no mapped task still holds the name, the first task it was mapped to is returned.
    return m_tasks[size_t(index >= 0 ? index : it->second.front())];
}

Task* LevelScreen::GetTask(const std::string& name)
{
    return GetTaskShared(name).get();
}

bool LevelScreen::HasTask(const Task& task) const
{
    for (const auto& listed : m_tasks)
        if (listed->GetTextSingular() == task.GetTextSingular()) return true;
    return false;
}

std::shared_ptr<Task> LevelScreen::GetTaskByAliasShared(const std::string& singularKey)
{
    // The search runs over the object map, so a task that was added without objects is never found
    // here.
    for (const auto& entry : m_objectTasks)
        for (int index : entry.second)
            if (m_tasks[size_t(index)]->GetTextSingular() == singularKey) return m_tasks[size_t(index)];
    return nullptr;
}

Task* LevelScreen::GetTaskByAlias(const std::string& singularKey)
{
    return GetTaskByAliasShared(singularKey).get();
}

bool LevelScreen::HasTaskObjects() const
{
    for (const auto& task : m_tasks)
        if (task->GetNumberOfObjects() > 0) return true;
    return false;
}

bool LevelScreen::HasPhotoTasksOnly() const
{
    // A level counts as photo-only when no task objects remain, the gallery holds photos and
    // nothing is flying.
    return !HasTaskObjects() && m_phone && !m_phone->IsGalleryEmpty() && GetFlyingCount() == 0;
}

bool LevelScreen::IsCompleteLevel()
{
    // Without its script a level is never complete: nothing would follow.
    if (!m_scriptLoaded) return false;
    // This script call runs on every frame through Update once the script has loaded.
    bool miniGame = GetScriptManager().CallBoolFunction("IsExistMiniGame");
    if (HasTaskObjects() || GetFlyingCount() != 0 || miniGame) return false;
    // Besides that, the screen must be fully faded in and the level must have run for more than
    // 0.5 s.
    return GetScrOpacity() == 1.0f && m_levelTime > 0.5f;
}

// ---- finds ----

void LevelScreen::OnObjectFound(CGameObject* object)
{
    if (!object || !object->IsAlive()) return;
    const std::string name = object->GetName();
    // The flight is keyed by entity id, so a second find of the same object during its flight is
    // dropped.
    if (m_flights.count(object->GetId())) {
        ScriptLogWarning("Object \"" + name + "\" is found again while it flies; ignored");
        return;
    }
    Panel* panel = GetPanel();
    // The count is incremented first, so the first coin passes 1.
    if (name == "coin" && panel) panel->CountLevelCoin(m_scriptPath, ++m_coinsFound);

    gxVector target(0.0f, 0.0f);
    // With no phone, anything but a coin flies to (0, 0).
    if (m_phone) target = m_phone->GetTaskPosition(name);
    else if (name == "coin") target = gxVector(kCoinTargetX, kCoinTargetY);

    int task = FindTaskIndex(name);
    if (task >= 0) m_tasks[size_t(task)]->OnObjectFound(name);
    else ScriptLogError("Object \"" + name + "\" was found but no task lists it");

    EntityManager* manager = ManagerOf(object);
    auto* effector = new CAnimationEffector;
    effector->AttachTo(object);
    // Timeline: the pulse runs from 0 s, the curve from 1 s, and the opacity holds until 2 s and
    // reaches 0 at 2.1 s.
    AddFlightScaleKeys(*effector, *object, 0.0f);
    float a = object->GetOpacity();
    effector->SetKey(CAnimationEffector::CHANNEL_OPACITY, 1.0f, a);
    effector->SetKey(CAnimationEffector::CHANNEL_OPACITY, 2.0f, a);
    effector->SetKey(CAnimationEffector::CHANNEL_OPACITY, 2.1f, 0.0f);
    AddFlightCurve(*effector, object->GetPosition(), target, 1.0f);
    if (manager) manager->AddEntity(effector);
    effector->Play();

    // The flight is recorded before the timers are armed so CancelFlights can reach their actions.
    Flight& flight = m_flights[object->GetId()];
    flight.object = object;
    flight.name = name;
    flight.task = task;

    if (CEntity* phone = GetPhone()) {
        // The object is lifted above the phone by the play field's highest object depth, which
        // keeps it drawn over the scene while it flies.
        object->SetZ(phone->GetZ() + (m_playField ? m_playField->GetMaxObjectsZ() : 0.0f));
        object->SetLayer(phone->GetLayer());
    }

    Timer& timer = GetTimer();
    flight.actions.push_back(
        timer.Add(BindEntityCall(object, [](CGameObject* o) { o->AddParticleSystem(kTailFile, kTailSprite, true); }),
                  1.0f, "flight tail"));
    EntityId id = object->GetId();
    // The lambda captures the id rather than the object, so a flight that was already cancelled or
    // finished finds no entry and returns.
    flight.actions.push_back(timer.Add(
        BindEntityCall(this, [id](LevelScreen* level) { level->OnObjectAddToPanel(id); }), 2.0f, "flight arrival"));
    flight.actions.push_back(timer.Add(BindEntityCall(this,
                                                      [](LevelScreen* level) {
                                                          if (level->m_phone) level->m_phone->UpdateTaskList();
                                                      }),
                                       2.0f, "task list update"));
    if (m_phone && !m_phone->IsTaskListVisible()) m_phone->SetVisibleTaskList();
}

void LevelScreen::OnObjectAddToPanel(EntityId id)
{
    auto it = m_flights.find(id);
    if (it == m_flights.end()) return;
    // The entry is moved out and erased before the task and script calls, so a find during those
    // calls is no longer treated as flying.
    Flight flight = std::move(it->second);
    m_flights.erase(it);
    if (flight.task >= 0) m_tasks[size_t(flight.task)]->OnObjectFindAnimationFinished(flight.name);
    Panel* panel = GetPanel();
    if (flight.name == "coin" && panel) panel->UpdateCoins();
    HtmlLog::Instance().Debug("Object added to panel: " + flight.name);

    // A script may have destroyed the object on its way: the bookkeeping
    // above still holds, the rest needs the object.
    if (CGameObject* object = flight.object.GetAlive()) {
        auto* fade = new CAnimationEffector;
        fade->AttachTo(object);
        fade->SetKey(CAnimationEffector::CHANNEL_OPACITY, 0.0f, object->GetOpacity());
        fade->SetKey(CAnimationEffector::CHANNEL_OPACITY, 0.3f, 0.0f);
        if (EntityManager* manager = ManagerOf(object)) manager->AddEntity(fade);
        fade->Play();
        // The destroy is timed to the 0.3 s fade above.
        GetTimer().Add(BindEntityCall(object, [](CGameObject* o) { o->Destroy(); }), 0.3f, "flight end");
        if (m_scriptLoaded) GetScriptManager().CallFunctionWithObject("OnObjectReachPanel", object);
    }
    // Once the last flight has landed and only photo tasks remain, the phone switches to the tool.
    if (m_phone && HasPhotoTasksOnly()) m_phone->SetVisibleTool();
}

void LevelScreen::OnObjectFoundFast(CGameObject* object)
{
    if (!object || !object->IsAlive()) return;
    const std::string name = object->GetName();
    // The script hears of the find before the task counts it.
    if (m_scriptLoaded) GetScriptManager().CallFunctionWithObject("OnObjectFound", object);
    // The script may have destroyed the object: only its name is used below.
    int task = FindTaskIndex(name);
    if (task >= 0) {
        m_tasks[size_t(task)]->OnObjectFound(name);
        m_tasks[size_t(task)]->OnObjectFindAnimationFinished(name);
    } else {
        ScriptLogError("Object \"" + name + "\" was found but no task lists it");
    }
    if (m_phone) m_phone->UpdateTaskList();
}

void LevelScreen::CancelFlights()
{
    for (auto& entry : m_flights) {
        Flight& flight = entry.second;
        for (const auto& action : flight.actions)
            if (action) action->Finish();
        flight.actions.clear();
        // Objects still alive vanish at once, with their tail particles reset, instead of
        // finishing their flight.
        if (CGameObject* object = flight.object.GetAlive()) {
            object->SetObjectOpacity(0.0f);
            object->ResetParticleSystem();
            object->Destroy();
        }
    }
}

void LevelScreen::DestroySelf()
{
    // The flights stay counted: a level being left never completes.
    CancelFlights();
}

// ---- frames, screen and focus ----

void LevelScreen::Update(float dt)
{
    CScreenEx::Update(dt);
    {
        gxEngineRef engine;
        // The switch is read from the settings file: only when the key asks.
        if (engine && engine->Input_WasPressed(kF10) && m_scriptLoaded && IsDevConsoleSwitchedOn())
            GetScriptManager().CallFunction("OnWinLevel");
    }
    m_levelTime += dt;
    // m_won makes OnWin run once, even though the level stays complete on later frames.
    if (IsCompleteLevel() && !m_won) {
        // Saved with the win the script records.
        if (Panel* panel = GetPanel()) panel->ForgetLevelCoins();
        // IsCompleteLevel holds only when the script loaded, so this call has a script to reach.
        GetScriptManager().CallFunction("OnWin");
        m_won = true;
    }
}

void LevelScreen::Stop()
{
    CScreenEx::Stop();
    // Flying objects are paused and resumed together with the screen.
    for (auto& entry : m_flights)
        if (CGameObject* object = entry.second.object.GetAlive()) object->Stop();
}

void LevelScreen::Resume()
{
    CScreenEx::Resume();
    for (auto& entry : m_flights)
        if (CGameObject* object = entry.second.object.GetAlive()) object->Resume();
}

void LevelScreen::OnGainFocus()
{
    CScreenEx::OnGainFocus();
    // The play field pauses while the level is out of focus and resumes when it comes back.
    if (CEntity* field = GetPlayField()) field->Resume();
}

void LevelScreen::OnLostFocus()
{
    CScreenEx::OnLostFocus();
    if (CEntity* field = GetPlayField()) field->Stop();
}

void LevelScreen::OnScreenShown()
{
    // A level whose script did not load keeps its play field off; the panel
    // still leads back to the menu.
    if (!m_scriptLoaded) {
        if (Panel* panel = GetPanel()) panel->AllowInput(true);
        return;
    }
    // A mini game keeps both the play field and the panel's input off.
    bool miniGame = GetScriptManager().CallBoolFunction("IsExistMiniGame");
    if (!miniGame && m_playField) m_playField->SetEnabled(true);
    GetScriptManager().CallFunction("DefaultOnScreenShown");
    if (!miniGame)
        if (Panel* panel = GetPanel()) panel->AllowInput(true);
}

void LevelScreen::OnScreenHide()
{
    CScreenEx::OnScreenHide();
    if (m_playField) m_playField->SetEnabled(false);
}

void LevelScreen::ButtonPress(const std::string& name)
{
    if (name == "Pause") {
        // The pause screen takes the level as its argument; the level keeps no reference to it.
        auto* pause = new CPauseScreen(this);
        pause->SetLayer(50000.0f);
        return;
    }
    if (m_scriptLoaded) GetScriptManager().CallFunctionWithString("OnButtonPress", name);
}

void LevelScreen::OnAnswer(const std::string& answer, int)
{
    // Only "Resume" is acted on; every other answer is ignored.
    if (answer == "Resume") Resume();
}

void LevelScreen::ShowFromLoad()
{
    // Straight into the field: no notification, the fade starts from here.
    m_opacity = 0.95f;
    // The show starts at 0.95 opacity, set just before it.
    ScreenShow();
}

LevelScreen* LoadLevel(const std::string& scriptPath)
{
    auto* level = new LevelScreen(scriptPath);
    // The level shows itself as soon as it is built, starting from 0.95 opacity.
    level->ShowFromLoad();
    return level;
}
