#include "framework/Engine.h"

#include "engine/LogRefused.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/EntityManager.h"
#include "framework/HtmlLog.h"
#include "framework/ResourceManager.h"
#include "framework/SaveFolder.h"
#include "framework/StringManager.h"
#include "framework/Track.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "platform/QuitRequest.h"
#include "platform/audio/Audio.h"

#include <cmath>
#include <cstdio>

namespace KelmFramework {

CEngine* EngineInstance = nullptr;
bool ExitGuard = true;

CEngine* GetEngine()
{
    return EngineInstance;
}

namespace {

const char kNoSoundCaption[] = "Warning";
const char kNoSoundText[] = "Sound Card not detected. The game will continue without audio.";

// The framework's lines: a prefixed line in the engine log and the same
// event, unprefixed, in the game log.
void Hint(GX* gx, const std::string& text)
{
    gx->System_WriteLog("----HINT: %s", text.c_str());
    HtmlLog::Instance().Info(text);
}
void Warn(GX* gx, const std::string& text)
{
    gx->System_WriteLog("-WARNING: %s", text.c_str());
    HtmlLog::Instance().Warning(text);
}
void Fail(GX* gx, const std::string& text)
{
    gx->System_WriteLog("ERORR: %s", text.c_str());
    HtmlLog::Instance().Error(text);
}

// The shipped settings become the user's on the first start and are never
// overwritten afterwards. A missing source fails silently: every read then
// takes its default.
void CopySettingsIfAbsent(const std::string& from, const std::string& to)
{
    if (platform::Exists(platform::DataPath(to))) return;
    std::string text;
    if (platform::ReadFile(platform::DataPath(from), &text, 1u << 20) != platform::FileStatus::Ok) return;
    platform::WriteFileAtomically(platform::DataPath(to), text);
}

float ClampVolume(float v, float fallback)
{
    if (std::isnan(v)) return fallback;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Engine callbacks: plain functions acting on the engine object.
bool OnFrameCallback()
{
    return EngineInstance ? EngineInstance->Frame() : true;
}
bool OnRenderCallback()
{
    return EngineInstance ? EngineInstance->RenderFrame() : false;
}
bool OnDeviceResetCallback()
{
    return EngineInstance ? EngineInstance->OnGfxRestore() : false;
}
// The sound follows the window: silent while another window has the focus.
bool OnFocusOutCallback()
{
    audio::setWindowFocus(false);
    return EngineInstance ? EngineInstance->OnFocusLost() : false;
}
bool OnFocusInCallback()
{
    audio::setWindowFocus(true);
    return EngineInstance ? EngineInstance->OnFocusGain() : false;
}
bool OnExitCallback()
{
    if (!EngineInstance || !ExitGuard) return true;
    return EngineInstance->OnExit();
}

} // namespace

CEngine::CEngine()
{
    EngineInstance = this;
}

CEngine::~CEngine()
{
    if (m_strings) {
        delete m_strings;
        m_strings = nullptr;
        if (m_gx) m_gx->System_WriteLog("----HINT: StringManager is destroyed.");
        HtmlLog::Instance().Info("StringManager is destroyed.");
    }
    // Each step of the end done keeps the quit's backstop waiting.
    platform::NoteEndProgress();
    if (m_entities) {
        delete m_entities;
        m_entities = nullptr;
        if (m_gx) m_gx->System_WriteLog("----HINT: EntityManager is destroyed (%d).", LiveObjectCount);
        HtmlLog::Instance().Info("EntityManager is destroyed: " + std::to_string(LiveObjectCount));
    }
    platform::NoteEndProgress();
    if (m_audio) {
        delete m_audio;
        m_audio = nullptr;
        if (m_gx) m_gx->System_WriteLog("----HINT: AudioManager is destroyed (%d).", int(LiveTrackCount));
        HtmlLog::Instance().Info("AudioManager is destroyed: " + std::to_string(LiveTrackCount));
    }
    platform::NoteEndProgress();
    if (m_library) {
        m_library->FreeAll(0);
        delete m_library;
        m_library = nullptr;
        if (m_gx) m_gx->System_WriteLog("----HINT: ResourceManager is destroyed.");
        HtmlLog::Instance().Info("ResourceManager is destroyed.");
    }
    platform::NoteEndProgress();
    if (m_gx) {
        // Cached textures and fonts live in the graphics context: free them
        // while it still exists.
        CResourceManager::ReleaseEngineResources();
        m_gx->System_Close();
        Hint(m_gx.get(), "GX is destroyed.");
        m_gx.reset();
    }
    if (EngineInstance == this) EngineInstance = nullptr;
}

bool CEngine::Init()
{
    // 1. Audio first: without a device the game goes on silently.
    bool noSoundBoxPending = false;
    m_audio = new AudioManager(m_audioOpeners);
    // Sound files that exist but cannot be played are worth a line in both logs.
    m_audio->SetWarningLog([this](const std::string& line) {
        if (m_gx) m_gx->System_WriteLog("-WARNING: %s", line.c_str());
        HtmlLog::Instance().Warning(line);
    });
    if (!m_audio->OpenDevice()) {
        if (!platform::Current().ShowMessageBox(platform::MessageBoxKind::Warning, kNoSoundCaption, kNoSoundText))
            noSoundBoxPending = true; // no display: goes to the log once it exists
    }

    // 2. The engine and its callbacks.
    m_gx = gxEngineRef();
    if (!m_gx) return false;
    m_gx->System_SetCallbackState(ES_ONFRAME, OnFrameCallback);
    m_gx->System_SetCallbackState(ES_ONRENDER, OnRenderCallback);
    m_gx->System_SetCallbackState(ES_ONDEVICERESET, OnDeviceResetCallback);
    m_gx->System_SetCallbackState(ES_ONFOCUSOUT, OnFocusOutCallback);
    m_gx->System_SetCallbackState(ES_ONFOCUSIN, OnFocusInCallback);
    m_gx->System_SetCallbackState(ES_ONEXIT, OnExitCallback);

    // 3. Settings and log in the save folder.
    const std::string settingsPath = m_saveFolder + m_settingsFile;
    const std::string logPath = m_saveFolder + m_logFile;
    CopySettingsIfAbsent(m_settingsFile, settingsPath);
    m_gx->System_SetTextState(ES_SETTINGSFILE, settingsPath.c_str());
    m_gx->System_SetTextState(ES_LOGFILE, logPath.c_str());
    if (noSoundBoxPending)
        m_gx->System_WriteLog("%s: %s", kNoSoundCaption, kNoSoundText); // as undisplayable boxes are logged

    // 4. The game log; its start block names the graphics device, so it is
    // written once the engine has made one (or failed to), below.
    HtmlLog& html = HtmlLog::Instance();
    m_gx->System_WriteLog("Production name: %s ( version: %s )", m_title.c_str(), m_version.c_str());
    if (!SaveFolderProblem(m_saveFolder).empty()) Warn(m_gx.get(), SaveFolderProblem(m_saveFolder));

    // 5. Engine states.
    // An integer resource identifier travels in the pointer (0: no icon).
    m_gx->System_SetTextState(ES_ICON, reinterpret_cast<const char*>(uintptr_t(m_iconId & 0xFFFF)));
    m_gx->System_SetTextState(ES_CAPTION, m_title.c_str());
    m_gx->System_SetNumberState(ES_WIDTH, int(m_width));
    m_gx->System_SetNumberState(ES_HEIGHT, int(m_height));
    m_gx->System_SetFlagState(ES_WINDOWED, m_gx->Settings_ReadInt("SYSTEM", "Windowed", 0) != 0);
    m_gx->System_SetFlagState(ES_NOMOUSE, m_gx->Settings_ReadInt("SYSTEM", "SysCursor", 0) == 0);
    m_gx->System_SetNumberState(ES_FRAMERATE, int(m_frameRate));
    m_gx->System_SetFlagState(ES_SOUNDON, false);

    // 6-7.
    const bool engineUp = m_gx->System_Initiate();
    html.SetFileName(m_saveFolder + "Log.html");
    // Temporaries of a rewrite cut short by a kill.
    platform::RemoveStaleTemporaries(platform::DataPath(m_saveFolder + "Log.html"));
    html.WriteHeader();
    html.Info("Production name: " + m_title + " " + "( version: " + m_version + " )");
    if (!m_logFile.empty() && !m_gx->System_GetTextState(ES_LOGFILE)) html.Warning(LogRefusedText(logPath));
    if (!engineUp) {
        Fail(m_gx.get(), "Error GX creating.");
        return false;
    }
    Hint(m_gx.get(), "GX is created.");

    // 8.
    if (m_audio) {
        Hint(m_gx.get(), "AudioManager is created.");
        if (m_audio->GetDevice()) {
            m_audio->SetSoundVolume(ClampVolume(m_gx->Settings_ReadFloat("SYSTEM", "SoundVolume", 1.0f), 1.0f));
            m_audio->SetMusicVolume(ClampVolume(m_gx->Settings_ReadFloat("SYSTEM", "MusicVolume", 0.8f), 0.8f), true);
            Hint(m_gx.get(), "Audio device is created.");
        } else {
            Warn(m_gx.get(), "Audio device is NOT created.");
        }
    }

    // 9.
    if (!m_packPath.empty()) {
        if (!m_gx->Resource_AddArchive(m_packPath.c_str(), m_packPassword.empty() ? nullptr : m_packPassword.c_str())) {
            Fail(m_gx.get(), "Error ResPack attaching.");
            return false;
        }
    }

    // 10.
    if (!m_resourceScript.empty()) {
        m_library = new gxResourceLibrary(m_resourceScript.c_str());
        m_gx->System_WriteLog("----HINT: ResourceManager is created. Resource file: %s", m_resourceScript.c_str());
        html.Info("ResourceManager is created. Resource file: " + m_resourceScript);
        // A script that could not be read loads nothing: not a success.
        if (m_library->ScriptRead() && m_library->LoadAll(1)) Hint(m_gx.get(), "Init resource group is loaded.");
        else Warn(m_gx.get(), "Init resource group is NOT loaded.");
    } else {
        Warn(m_gx.get(), "Resource file is not used.");
    }

    // 11.
    m_entities = new EntityManager();
    m_entities->SetResourceLibrary(m_library);
    Hint(m_gx.get(), "EntityManager is created.");

    // 12. The engine's own text table, in the configured language.
    char key[16];
    std::snprintf(key, sizeof key, "%d", m_gx->Settings_ReadInt("SYSTEM", "Language", 0));
    const std::string textFile = m_gx->Settings_ReadText("LANGUAGES", key, "data\\Text\\English.txt");
    m_strings = new StringManager();
    m_strings->Load(textFile);
    Hint(m_gx.get(), "StringManager is created.");
    return true;
}

bool CEngine::Frame()
{
    if (!m_gx) return m_quit;
    const float dt = m_gx->Clock_GetFrameTime() * m_timeScale;
    m_gx->Input_GetPointer(&m_mouseX, &m_mouseY);
    if (m_entities) {
        m_entities->SetMousePosition(m_mouseX, m_mouseY);
        m_entities->Update(dt);
    }
    if (m_audio) m_audio->Update(dt);
    Update(dt);
    return m_quit;
}

bool CEngine::RenderFrame()
{
    if (!m_gx) return false;
    // No scene (a lost device): nothing may be drawn this frame.
    if (!m_gx->Gfx_BeginScene(0)) return false;
    m_gx->Gfx_ClearScreen(m_clearColor);
    if (m_entities) m_entities->Render();
    Render();
    if (m_customCursor && m_library && m_gx->System_GetFlagState(ES_NOMOUSE) && m_gx->Input_PointerInWindow()) {
        if (gxSprite* cursor = m_library->FindSprite(m_cursorSprite.c_str())) cursor->Draw(m_mouseX, m_mouseY);
    }
    m_gx->Gfx_PresentScene();
    return false;
}

} // namespace KelmFramework
