#include "src/Base/GameManager/GameManager.h"

#include "framework/Application.h"
#include "framework/AudioManager.h"
#include "framework/Engine.h"
#include "framework/HtmlLog.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/NameForm.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Scripting/ScriptManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

using KelmFramework::HtmlLog;

namespace {

std::unique_ptr<GameManager>& Slot()
{
    static std::unique_ptr<GameManager> instance;
    return instance;
}

} // namespace

GameManager* GameManager::Instance()
{
    std::unique_ptr<GameManager>& slot = Slot();
    if (!slot) {
        slot.reset(new GameManager);
        // Published and started only once the instance is stored, so that the
        // start-up script can reach it through GetGameManager as well.
        CScriptManager& sm = GetScriptManager();
        sm.SetGlobal("GM", slot.get());
        sm.DoFile("data/Lua/GameInit.lua");
    }
    return slot.get();
}

bool GameManager::Exists()
{
    return bool(Slot());
}

void GameManager::DestroyInstance()
{
    Slot().reset();
}

GameManager::GameManager() : m_writer(nullptr)
{
    SetFileWriter(nullptr);
    if (KelmFramework::CEngine* engine = KelmFramework::GetEngine()) SetSaveFolder(engine->GetSaveFolder());
    // Screens made before the manager move over to it, and back when it goes.
    if (auto* list = dynamic_cast<ScreenList*>(&GetScreenTracker())) {
        std::vector<CScreenEx*> live = list->GetLiveScreens();
        for (CScreenEx* s : live) {
            list->RemoveScreen(s);
            m_screens.AddScreen(s);
        }
    }
    SetScreenTracker(this);
    RegisterGameLuaApi();
}

GameManager::~GameManager()
{
    if (&GetScreenTracker() == this) {
        SetScreenTracker(nullptr);
        std::vector<CScreenEx*> live = m_screens.GetLiveScreens();
        for (CScreenEx* s : live) GetScreenTracker().AddScreen(s);
    }
    // Scripts' references to players and stores expire with the players; the
    // cached textures are the engine's to free at its own shut-down.
    m_players.clear();
    m_timer.Clear();
    m_handleNames.clear();
    m_textures.clear();
    m_gx.reset();
}

// ---- screens ----

void GameManager::AddScreen(CScreenEx* screen)
{
    m_screens.AddScreen(screen);
}

void GameManager::RemoveScreen(CScreenEx* screen)
{
    m_screens.RemoveScreen(screen);
}

// ---- settings ----

void GameManager::SetSaveFolder(const std::string& folder)
{
    m_saveFolder = folder;
    // A fallback folder such as "." still joins names with a separator.
    if (!m_saveFolder.empty() && m_saveFolder.back() != '/') m_saveFolder += '/';
}

void GameManager::SetPlayersFile(const std::string& relative)
{
    std::string name = relative;
    std::replace(name.begin(), name.end(), '\\', '/');
    m_usersRelative = name;
    m_usersFile = m_saveFolder + name;
}

std::string GameManager::StateFilePath(const std::string& name) const
{
    return JoinInsideFolder(m_saveFolder, "data/" + EncodeFileComponent(name) + "_state.xml");
}

bool GameManager::WriteFile(const std::string& path, const std::string& data, std::string* problem)
{
    errno = 0;
    if (!path.empty() && m_writer && m_writer(path, data)) return true;
    const std::string reason = errno ? platform::ErrorText(errno) : std::string("the file could not be written");
    HtmlLog::Instance().Error("Cannot write the file \"" + path + "\" (" + reason + "); the old file stays.");
    if (problem && problem->empty()) *problem = FolderOfFile(path) + ": " + reason;
    return false;
}

void GameManager::TellPlayer(const std::string& text)
{
    HtmlLog::Instance().Warning("Told the player: " + text);
    if (m_shuttingDown) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    const std::string caption = PlayerText("WARNING", "Warning!");
    if (m_messageSink) m_messageSink(caption, text);
    else if (KelmFramework::CApplication* app = KelmFramework::GetApplication()) app->DisplayMessage(caption, text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

void GameManager::ApplyPreferences(const PlayerPreferences& prefs)
{
    if (!m_settings) return;
    m_settings->SetMusicVolume(prefs.musicVolume);
    m_settings->SetSoundVolume(prefs.soundVolume);
    if (prefs.fullScreen != m_settings->IsFullScreen()) {
        if (prefs.fullScreen) m_settings->SetFullScreen(true);
        else if (!m_settings->IsWindowTooLarge()) m_settings->SetFullScreen(false);
    }
    m_settings->SetCustomCursorVisible(prefs.customCursor);
}

// ---- profiles ----

Player* GameManager::GetCurrPlayer() const
{
    for (const auto& p : m_players)
        if (p->GetActive()) return p.get();
    return nullptr;
}

Player* GameManager::GetPlayer(const std::string& name) const
{
    const std::string key = NameKey(name);
    for (const auto& p : m_players)
        if (NameKey(p->GetName()) == key) return p.get();
    return nullptr;
}

Player* GameManager::GetPlayerIndex(int index) const
{
    if (index < 0 || index >= GetProfilesCount()) return nullptr;
    return m_players[std::size_t(index)].get();
}

std::vector<std::string> GameManager::PlayerNames() const
{
    std::vector<std::string> names;
    for (const auto& p : m_players) names.push_back(p->GetName());
    // A profile kept unread still owns its name and its file.
    names.insert(names.end(), m_keptNames.begin(), m_keptNames.end());
    return names;
}

bool GameManager::DeletePlayer(const std::string& name)
{
    auto it = std::find_if(m_players.begin(), m_players.end(),
                           [&](const std::unique_ptr<Player>& p) { return p->GetName() == name; });
    if (it == m_players.end()) return false;
    std::string path = (*it)->GetState().GetPath();
    m_players.erase(it);
    if (m_listKept) m_listChanged = true;
    // The list without the profile is written first: a crash in between
    // leaves a file no profile names, never a profile without its file.
    bool saved = SavePlayers();
    if (saved && !path.empty()) platform::RemoveFile(path);
    return saved;
}

bool GameManager::SetCurrPlayer(const std::string& name)
{
    for (auto& p : m_players) p->SetActive(false);
    Player* player = GetPlayer(name);
    if (!player) return false;
    player->SetActive(true);
    ApplyPreferences(player->GetPreferences());
    // While the list loads nothing is written: a file not read yet must not
    // be replaced by a list that lacks it.
    if (m_loading) return true;
    return SavePlayers();
}

// ---- textures ----

gxTexture GameManager::GetTexture(const std::string& name)
{
    std::string key = LowerCaseAscii(name);
    auto it = m_textures.find(key);
    if (it != m_textures.end()) {
        ++it->second.count;
        return it->second.handle;
    }
    gxTexture handle = 0;
    if (!m_gx) m_gx = gxEngineRef();
    if (GX* gx = m_gx.get()) {
        handle = gx->Texture_FromFile(key.c_str(), 0, false);
        if (!handle && key.size() >= 4 && key.compare(key.size() - 4, 4, ".png") == 0) {
            std::string dds = key.substr(0, key.size() - 4) + ".dds";
            handle = gx->Texture_FromFile(dds.c_str(), 0, false);
        }
    }
    // Failures are cached too: a missing picture is not searched every frame,
    // and the author reads of it once, in the game log (app.log has why).
    if (!handle && m_gx)
        HtmlLog::Instance().Error("The picture \"" + name +
                                  "\" was not loaded (missing or unreadable; app.log says why): what shows it "
                                  "stays empty");
    m_textures[key] = TextureEntry{handle, 1};
    if (handle) m_handleNames[handle] = key;
    return handle;
}

void GameManager::ReleaseTexture(gxTexture handle)
{
    if (!handle) return;
    auto name = m_handleNames.find(handle);
    if (name == m_handleNames.end()) return;
    auto it = m_textures.find(name->second);
    if (it == m_textures.end()) return;
    if (--it->second.count > 0) return;
    m_textures.erase(it);
    m_handleNames.erase(name);
    if (m_gx) m_gx->Texture_Delete(handle);
}

gxTexture GameManager::RetainTexture(gxTexture handle)
{
    auto name = m_handleNames.find(handle);
    if (!handle || name == m_handleNames.end()) return 0;
    auto it = m_textures.find(name->second);
    if (it == m_textures.end()) return 0;
    ++it->second.count;
    return handle;
}

int GameManager::GetTextureRefCount(const std::string& name) const
{
    auto it = m_textures.find(LowerCaseAscii(name));
    return it == m_textures.end() ? 0 : it->second.count;
}

// ---- sounds and music ----

KelmFramework::AudioManager* GameManager::GetAudioManager() const
{
    if (m_audio) return m_audio;
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    return engine ? engine->GetAudioManager() : nullptr;
}

namespace {

bool LoadTrack(bool (KelmFramework::AudioManager::*load)(const std::string&, const std::string&, float),
               const std::string& name, const std::string& file)
{
    GameManager* gm = GameManager::Instance();
    if (gm->IsShuttingDown()) return false;
    KelmFramework::AudioManager* audio = gm->GetAudioManager();
    if (!audio) return false;
    const float volume = 0.999f;
    return (audio->*load)(name, file + ".ogg", volume) || (audio->*load)(name, file + ".wav", volume);
}

Timer* ChooseTimer(Timer* timer)
{
    if (timer) return timer;
    CScreenEx* screen = GetScreenTracker().GetCurrentScreen();
    return screen ? screen->GetTimerPointer() : nullptr;
}

} // namespace

bool LoadSound(const std::string& name, const std::string& file)
{
    return LoadTrack(&KelmFramework::AudioManager::LoadSound, name, file);
}

bool LoadMusic(const std::string& name, const std::string& file)
{
    return LoadTrack(&KelmFramework::AudioManager::LoadMusic, name, file);
}

// ---- delayed script calls ----

namespace {

// Bytes of script text that wait in timers, all timers together.
std::size_t g_queuedTextBytes = 0;

// Script text kept by a queued action; counted while it waits.
class QueuedText {
public:
    explicit QueuedText(const std::string& text) : m_text(text) { g_queuedTextBytes += m_text.size(); }
    ~QueuedText() { g_queuedTextBytes -= m_text.size(); }
    QueuedText(const QueuedText&) = delete;
    QueuedText& operator=(const QueuedText&) = delete;
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Queues a script's action, or refuses it (a script error) past the limits.
void AddScriptAction(const char* call, Timer* timer, std::function<void()> action, float delay)
{
    if (timer->GetCount() >= Timer::kMaxScriptActions)
        throw std::runtime_error(std::string(call) + " refused: the timer holds " +
                                 std::to_string(Timer::kMaxScriptActions) +
                                 " queued actions, the most one timer may hold");
    timer->Add(std::move(action), delay, call);
}

void AddScriptText(const char* call, Timer* timer, const std::string& text, float delay)
{
    if (text.size() > kMaxQueuedScriptTextBytes - std::min(g_queuedTextBytes, kMaxQueuedScriptTextBytes))
        throw std::runtime_error(std::string(call) + " refused: the timers hold " + std::to_string(g_queuedTextBytes) +
                                 " bytes of script text, the most is " + std::to_string(kMaxQueuedScriptTextBytes));
    auto queued = std::make_shared<QueuedText>(text);
    AddScriptAction(
        call, timer,
        [queued] {
            // The script may clear the timer, and the action with it.
            const std::shared_ptr<QueuedText> keep = queued; // NOLINT(performance-unnecessary-copy-initialization)
            GetScriptManager().DoString(keep->Text());
        },
        delay);
}

} // namespace

void DelayScriptFunctionCall(const std::string& name, float delay, Timer* timer)
{
    if (Timer* t = ChooseTimer(timer)) AddScriptAction("Timer", t, BindScriptFunctionCall(name), delay);
}

void DelayScriptDoString(const std::string& text, float delay, Timer* timer)
{
    if (Timer* t = ChooseTimer(timer)) AddScriptText("TimerDoString", t, text, delay);
}

void DelayGlobalScriptDoString(const std::string& text, float delay)
{
    AddScriptText("GTimerDoString", GameManager::Instance()->GetTimer(), text, delay);
}
