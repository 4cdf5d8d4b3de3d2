#include "src/GameApp.h"

#include "engine/GX.h"
#include "engine/gxAnimation.h"
#include "engine/gxResourceLibrary.h"
#include "framework/AudioManager.h"
#include "framework/EntityManager.h"
#include "framework/HtmlLog.h"
#include "framework/SaveFolder.h"
#include "framework/StringManager.h"
#include "platform/File.h"
#include "platform/Image.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "platform/QuitRequest.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Base/GameManager/Player.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/StoreOpen.h"
#include "src/Extended/Console.h"
#include "src/Extended/FontRegistry.h"
#include "src/Extended/MouseHolder.h"
#include "src/Extended/Scripting/Limits/ScriptLimits.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Common/LogoScreen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace KelmFramework;

namespace {

// SIGTERM, SIGINT and SIGHUP (the terminal that started the game was closed)
// end the game through its own frame loop (so profiles and settings are
// saved), even while a script is looping or the window is inactive: the
// request stops the running script at once, and frames run until the game has
// left. A repeated signal (a logout sends several), or one after the window's
// close, waits for the same end: the quit's backstop ends a program that is
// stuck, between two writes. A signal ignored when the game starts (nohup)
// stays ignored.
void OnQuitSignal(int)
{
    platform::NoteQuitRequest(platform::QuitSource::Signal);
}

class QuitSignals {
public:
    QuitSignals()
    {
        struct sigaction action = {};
        action.sa_handler = &OnQuitSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kCount; ++i) {
            m_taken[i] = sigaction(kSignals[i], nullptr, &m_previous[i]) == 0 && m_previous[i].sa_handler != SIG_IGN;
            if (m_taken[i]) m_taken[i] = sigaction(kSignals[i], &action, nullptr) == 0;
        }
    }
    ~QuitSignals()
    {
        for (size_t i = 0; i < kCount; ++i)
            if (m_taken[i]) sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction m_previous[kCount] = {};
    bool m_taken[kCount] = {};
};

// A forced end's line in the game's log, from the backstop's thread.
void TellInGameLog(const std::string& line)
{
    HtmlLog::Instance().Error(line);
}

// How long the game's thread may go without looking at the window's events
// before the backstop looks for the window's close itself.
constexpr double kBusySeconds = 1.0;

std::thread::id g_gameThread;
pid_t g_gamePid = 0;
std::atomic<bool> g_displayLost{false};

// The display went away under the game (the desktop session ended). On the
// game's thread, between two of its calls to the display, the game saves
// what it holds and ends; nothing of the display may be used any more, so
// there is no normal end. Another thread that meets the loss leaves it to
// the game's thread, and ends the process itself only when that one does
// not come in time (it is inside a long call).
void OnDisplayLost()
{
    // A process of the game's own (the display library forks one to show a
    // message box) leaves everything to the game.
    if (::getpid() != g_gamePid) ::_exit(1);
    if (std::this_thread::get_id() != g_gameThread || g_displayLost.exchange(true)) {
        std::this_thread::sleep_for(std::chrono::duration<double>(platform::DefaultQuitWaitLimits().grace));
        platform::EndProcessTelling("The display went away and the game did not answer in time.", &TellInGameLog);
    }
    HtmlLog::Instance().Warning("The display went away (the desktop session ended): the game saves and ends.");
    if (platform::HeldUnsaved() && GameManager::Exists() && GameManager::Instance()->SavePlayers())
        platform::SetHeldUnsaved(nullptr);
    platform::EndProcessTelling("The display went away; the game ended.", &TellInGameLog);
}

// Volumes are stored and applied within 0..1; NaN counts as 0.
float ClampVolume(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// The system cursors drawn from picture files of the data.
struct CursorFile {
    const char* name;
    const char* file;
};
const CursorFile kCursorFiles[] = {
    {"CursorZoom", "data/Cursor/zoom.png"},
    {"CursorArms", "data/Cursor/arms.png"},
};

// Largest side of a cursor picture read from the data.
constexpr int kMaxCursorSide = 256;

// "AreCheatsEnabled" of the Lua class: the developer switch itself.
bool AreCheatsEnabled(const GameApp&)
{
    return IsDevConsoleSwitchedOn();
}

void RegisterLuaGameApp()
{
    static bool done = false;
    lua_State* L = GetScriptManager().GetLuaState();
    if (done || !L) return;
    done = true;
    // The start-up script ran: no finalizer of its may run while binding.
    ScriptLimits::CollectorPause pause(L);
    using namespace luabind;
    void (GameApp::*setCursor)(const std::string&) = &GameApp::SetCustomCursor;
    void (GameApp::*setCursorDelayed)(const std::string&, float) = &GameApp::SetCustomCursor;
    try {
        module(L)[class_<GameApp>("GameApp")
                      .def("SetCustomCursor", setCursor)
                      .def("SetCustomCursor", setCursorDelayed)
                      .def("SetCustomCursorVisible", &GameApp::SetCustomCursorVisible)
                      .def("IsCustomCursorVisible", &GameApp::IsCustomCursorVisible)
                      .def("AreCheatsEnabled", &AreCheatsEnabled)
                      .def("DoExit", &GameApp::DoExit)
                      .def("IsFullScreen", &GameApp::IsFullScreen)
                      .def("SetFullScreen", &GameApp::SetFullScreen)
                      .def("GetSoundVolume", &GameApp::GetSoundVolume)
                      .def("SetSoundVolume", &GameApp::SetSoundVolume)
                      .def("GetMusicVolume", &GameApp::GetMusicVolume)
                      .def("SetMusicVolume", &GameApp::SetMusicVolume)
                      .def("SetDontSuspend", &GameApp::SetDontSuspend),
                  def("GetGameApp", &GetGameApp)];
    } catch (const std::exception& e) {
        GetScriptManager().ReportErrorText(std::string("the Lua class GameApp failed to register: ") + e.what());
    }
}

} // namespace

GameApp* GetGameApp()
{
    return dynamic_cast<GameApp*>(EngineInstance);
}

GameApp::GameApp()
{
    SetWidth(1024.0f);
    SetHeight(768.0f);
    SetIconId(101);
    SetSaveFolder(FindSaveFolder("Tavik Works\\Korvalin\\Beta", "."));
    SetTitle(kTitle);
    SetVersion(kVersion);
    SetResourceScript("data\\Resource\\main.res");
}

GameApp::~GameApp()
{
    // Only a game that started has profiles to keep: a failed start must not
    // replace the list on disk with an empty one.
    if (m_initialised && GameManager::Exists()) {
        GameManager::Instance()->SetShuttingDown(true);
        if (GameManager::Instance()->SavePlayers()) platform::SetHeldUnsaved(nullptr);
    }
    platform::NoteEndProgress();
    ClearFonts();
    StringManager::DestroyInstance();
    // The window lets go of the cursors before they are freed.
    SetCursor(nullptr);
    m_cursors.clear();
    for (auto& [name, handle] : m_cursorHandles)
        if (handle) platform::Current().FreeCursor(handle);
    m_cursorHandles.clear();
    // The manager goes before the engine: its texture cache and screens
    // are the engine's.
    GameManager::DestroyInstance();
    platform::NoteEndProgress();
}

bool GameApp::Init()
{
    StringManager::Instance()->LoadWithDefaults(kTexts);
    // The store's door, its first step before anything is written (the
    // logs, the settings, the profiles): the hold on the save folders.
    profilestore::Door door(&m_folderLock, profilestore::EngineChoice(GetSaveFolder()), kPlayersFile);
    if (Refused(door.Hold().busy)) return false;
    // A window too large for the desktop is made full screen at once, but
    // whether to say so waits for the profiles (below).
    HoldFullScreenWarning();
    if (!CApplication::Init()) return false;
    // Whoever reads the log of a game that behaves oddly learns at once that
    // the developer keys are live.
    if (IsDevConsoleSwitchedOn()) HtmlLog::Instance().Info("The developer switch is on: console and debug keys.");
    SetCursorMode(CURSOR_DRAWN);

    // The first use makes the game manager: its Lua API, "GM" and the
    // start-up script. Without a profile both volumes come from the settings.
    GameManager* gm = GameManager::Instance();
    gm->SetGameSettings(this);
    SetMusicVolume(GetMusicVolume());
    SetSoundVolume(GetSoundVolume());
    gm->SetPlayersFile(kPlayersFile);
    // The rest of the door: the load, and the move (with its lock) to the
    // folder that holds the newest copies; the player hears where the game
    // saves and what it brought.
    if (!gm->LoadPlayers(&door) && Refused(gm->RefusedBy())) return false;
    // Only a player who chose a window learns that it does not fit: a first
    // start (no profile) and a player who plays full screen are full screen
    // anyway, and a box would only hold up their start.
    const Player* player = CurrentPlayer();
    SettleFullScreenWarning(player && !player->GetPreferences().fullScreen);
    m_initialised = true;
    // From here a forced end writes what the end would have saved.
    gm->KeepHeldProgress();

    RegisterLuaGameApp();
    RegisterGameFonts();
    {
        gxEngineRef engine;
        if (engine) engine->System_SetFlagState(ES_CLAMPTEXTURES, false);
        // The window icon is a picture of the data.
        if (engine) engine->System_SetTextState(ES_ICON, "data/icon.png");
    }
    // The application draws the cursor, not the engine's cursor sprite.
    SetCustomCursorEnabled(false);
    SetCustomCursor("CursorArrow");

    auto* logo = new CLarkspurScreen();
    logo->SetLayer(1.0f);
    AddStartScreen(logo);

    GetScriptManager().SetGlobal("MouseHolder", GetMouseHolder());
    // Only with the developer switch; after the start-up script, so its
    // console commands are registered.
    AttachDevConsole(*this);
    HtmlLog::Instance().Info("The game is initialised.");
    return true;
}

bool GameApp::Refused(const std::string& busy)
{
    if (busy.empty()) return false;
    m_refused = true;
    const std::string text = PlayerText("GAME_ALREADY_RUNNING",
                                        "The game is running already and keeps your profiles in {folder}. Only one "
                                        "copy of the game may use them at a time, so this one closes.",
                                        {{"{folder}", platform::DataPath(busy)}});
    if (GameManager::Exists()) {
        GameManager::Instance()->TellPlayer(text);
    } else {
        // No log of this game's may be written: the folder's logs are the
        // other game's. The line goes to the terminal as well as the box.
        std::fprintf(stderr, "%s\n", text.c_str());
        DisplayMessage(PlayerText("WARNING", "Warning!"), text);
    }
    return true;
}

void GameApp::OnUpdate(CRunLoop* loop, float dt)
{
    GetScriptManager().BeginFrame();
    CApplication::OnUpdate(loop, dt);
    if (m_initialised && GameManager::Exists()) GameManager::Instance()->KeepHeldProgress();
    // A frame done after a quit request is a step of the end.
    if (CScriptManager::QuitRequested()) platform::NoteEndProgress();
}

bool GameApp::Update(float dt)
{
    // The console serves its own key (Grave) once attached by the switch.
    if (!m_pendingCursor.empty()) {
        m_pendingDelay -= dt;
        if (!(m_pendingDelay > 0.0f)) {
            m_pendingDelay = 0.0f;
            const std::string name = m_pendingCursor;
            m_pendingCursor.clear();
            SetCustomCursor(name);
        }
    }
    if (CScriptManager::QuitRequested()) {
        HtmlLog::Instance().Info(CScriptManager::GetQuitReason() == CScriptManager::QuitReason::Window
                                     ? "Asked to quit by the window while a script ran."
                                     : "Asked to quit by a signal.");
        SetQuit(true);
        return true;
    }
    if (GameManager::Exists()) GameManager::Instance()->GetTimer()->Update(dt);
    return CApplication::Update(dt);
}

bool GameApp::Render()
{
    CApplication::Render();
    return false;
}

bool GameApp::OnFocusLost()
{
    CApplication::OnFocusLost();
    if (m_initialised) GetScriptManager().CallFunction("AppFocusLost");
    return false;
}

bool GameApp::OnFocusGain()
{
    CApplication::OnFocusGain();
    if (m_initialised) GetScriptManager().CallFunction("AppFocusGain");
    return false;
}

void GameApp::DisplayMessage(const std::string& caption, const std::string& text)
{
    if (m_initialised) GetScriptManager().CallFunctionWithTwoStrings("DisplayMessage", caption, text);
    else CApplication::DisplayMessage(caption, text);
}

Player* GameApp::CurrentPlayer() const
{
    return GameManager::Exists() ? GameManager::Instance()->GetCurrPlayer() : nullptr;
}

void GameApp::OnWindowModeChanged()
{
    // The settings file follows at DoExit.
    if (Player* p = CurrentPlayer()) p->GetPreferences().fullScreen = CApplication::IsFullScreen();
}

void GameApp::SetFullScreen(bool full)
{
    SwitchFullScreen(full);
    const bool now = CApplication::IsFullScreen();
    {
        gxEngineRef engine;
        if (engine) engine->Settings_WriteInt("SYSTEM", "Windowed", now ? 0 : 1);
    }
    if (Player* p = CurrentPlayer()) p->GetPreferences().fullScreen = now;
}

void GameApp::DoExit(bool quit)
{
    SetQuit(quit);
    {
        gxEngineRef engine;
        if (engine) engine->Settings_WriteInt("SYSTEM", "Windowed", CApplication::IsFullScreen() ? 0 : 1);
    }
    if (GameManager::Exists()) GameManager::Instance()->SavePlayers();
}

void GameApp::SetDontSuspend(bool on)
{
    gxEngineRef engine;
    if (engine) engine->System_SetFlagState(ES_KEEPRUNNING, on);
}

// ---- volumes ----

float GameApp::GetSoundVolume()
{
    if (Player* p = CurrentPlayer()) return p->GetPreferences().soundVolume;
    if (AudioManager* audio = GetAudioManager()) return audio->GetSoundVolume();
    return 0.5f;
}

float GameApp::GetMusicVolume()
{
    if (Player* p = CurrentPlayer()) return p->GetPreferences().musicVolume;
    if (AudioManager* audio = GetAudioManager()) return audio->GetMusicVolume();
    return 0.5f;
}

void GameApp::SetSoundVolume(float volume)
{
    volume = ClampVolume(volume);
    if (AudioManager* audio = GetAudioManager()) audio->SetSoundVolume(volume);
    {
        gxEngineRef engine;
        if (engine) engine->Settings_WriteFloat("SYSTEM", "SoundVolume", volume);
    }
    if (Player* p = CurrentPlayer()) p->GetPreferences().soundVolume = volume;
}

void GameApp::SetMusicVolume(float volume)
{
    volume = ClampVolume(volume);
    if (AudioManager* audio = GetAudioManager()) audio->SetMusicVolume(volume, false);
    {
        gxEngineRef engine;
        if (engine) engine->Settings_WriteFloat("SYSTEM", "MusicVolume", volume);
    }
    if (Player* p = CurrentPlayer()) p->GetPreferences().musicVolume = volume;
}

// ---- cursors ----

void GameApp::SetCustomCursorVisible(bool visible)
{
    SetCursorMode(visible ? CURSOR_DRAWN : CURSOR_HANDLE);
    if (Player* p = CurrentPlayer()) p->GetPreferences().customCursor = visible;
}

bool GameApp::IsCustomCursorVisible()
{
    Player* p = CurrentPlayer();
    return p ? p->GetPreferences().customCursor : true;
}

void GameApp::SetCustomCursor(const std::string& name, float delay)
{
    m_pendingCursor = name;
    m_pendingDelay = delay;
}

void* GameApp::LoadCursorHandle(const std::string& file, float hotX, float hotY)
{
    gxEngineRef engine;
    if (!engine) return nullptr;
    uint32_t size = 0;
    void* data = engine->Resource_ReadFile(file.c_str(), &size);
    if (!data) {
        HtmlLog::Instance().Warning("Cursor picture \"" + file + "\" not found; the system arrow is used.");
        return nullptr;
    }
    platform::Image image;
    std::string why;
    const bool decoded = platform::DecodeImage(data, size, &image, &why, kMaxCursorSide);
    engine->Resource_ReleaseFile(data);
    if (!decoded) {
        HtmlLog::Instance().Warning("Cursor picture \"" + file + "\" cannot be read (" + why +
                                    "); the system arrow is used.");
        return nullptr;
    }
    const int hx = std::clamp(int(hotX), 0, image.width - 1), hy = std::clamp(int(hotY), 0, image.height - 1);
    return platform::Current().CreateCursor(image.pixels.data(), image.width, image.height, hx, hy);
}

void GameApp::SetCustomCursor(const std::string& name)
{
    CCursor* current = GetCursor();
    if (current && current->GetName() == name) return;
    auto cached = m_cursors.find(name);
    if (cached == m_cursors.end()) {
        gxResourceLibrary* library = GetResourceLibrary();
        gxAnimation* animation = library ? library->FindAnimation(name.c_str()) : nullptr;
        if (!animation) {
            // Nothing to draw: the system arrow stays rather than no cursor.
            HtmlLog::Instance().Warning("Cursor animation \"" + name + "\" not found; the system arrow stays.");
            if (!current) SetCursorMode(CURSOR_ARROW);
            return;
        }
        CPointer<CCursorEx> cursor(new CCursorEx);
        cursor->SetName(name);
        animation->Play();
        cursor->SetAnimation(animation);
        if (name == "CursorArrow") {
            // The system's own arrow; the drawn one plays an animated pass now and then.
            gxAnimation* animated = library->FindAnimation("CursorArrowAnimation");
            if (animated) animated->Play();
            cursor->SetCursors(animation, animated);
            cursor->PlayNormalCursor();
        } else {
            for (const CursorFile& f : kCursorFiles) {
                if (name != f.name) continue;
                auto handle = m_cursorHandles.find(name);
                if (handle == m_cursorHandles.end()) {
                    float hx = 0, hy = 0;
                    animation->GetHotSpot(&hx, &hy);
                    handle = m_cursorHandles.emplace(name, LoadCursorHandle(f.file, hx, hy)).first;
                }
                cursor->SetHandle(handle->second);
            }
        }
        cached = m_cursors.emplace(name, cursor).first;
    }
    SetCursor(cached->second.Get());
}

// ---- the program ----

int RunGame()
{
    // The Lua state and every registration exist before any start-up code.
    UseGameLuaRegistrars();
    GetScriptManager();
    platform::ClearQuitRequest();
    platform::SetHeldUnsaved(nullptr);
    // Before the window exists, so the video layer keeps its hands off them.
    QuitSignals quitSignals;
    // A write to an output whose reader has gone (a launcher that ended, a
    // pipe into "head") is an error its writer sees, never the game's death.
    std::signal(SIGPIPE, SIG_IGN);
    g_gameThread = std::this_thread::get_id();
    g_gamePid = ::getpid();
    g_displayLost = false;
    platform::SetDisplayLostHandler(&OnDisplayLost);
    const platform::QuitWaitLimits limits = platform::DefaultQuitWaitLimits();
    // The window's close, seen while the game's thread is inside a long call,
    // is a quit request as a signal is.
    const auto closeWhileBusy = [] {
        if (!platform::WindowCloseWaiting(kBusySeconds)) return false;
        platform::NoteQuitRequest(platform::QuitSource::Window);
        return true;
    };
    platform::QuitWatchdog watchdog(limits.grace, closeWhileBusy, limits.limit, &TellInGameLog);
    int rc = 0;
    {
        GameApp app;
        if (app.Init()) app.Run();
        else rc = app.WasRefused() ? 0 : 1;
        // Whatever ended the game, its end (saving, closing the scripts, whose
        // finalizers run then) must not hang.
        watchdog.Arm();
    }
    platform::NoteEndProgress();
    GetScriptManager().Close();
    platform::NoteEndProgress();
    StringManager::DestroyInstance();
    platform::SetDisplayLostHandler(nullptr);
    return rc;
}
