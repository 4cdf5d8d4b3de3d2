// The framework's engine object: the application's settings (file names,
// title, version, save folder, screen size, frame rate, clear colour), the
// start of the engine from them and the settings file, and the managers every
// frame goes through (audio, resource library, entities, the engine's own
// text table). The application class derives from it.
#pragma once

#include "engine/GX.h"
#include "framework/AudioManager.h"

#include <cstdint>
#include <string>

class gxResourceLibrary;

namespace KelmFramework {

class EntityManager;
class StringManager;

class CEngine {
public:
    CEngine();
    // Tears the managers and the engine down in a fixed order and logs the
    // entities and audio tracks still alive.
    virtual ~CEngine();
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    // Hooks of the frame and of the window; the base does nothing.
    virtual bool Update(float dt) { return false; }
    virtual bool Render() { return false; }
    virtual bool OnGfxRestore() { return false; }
    virtual bool OnFocusLost() { return false; }
    virtual bool OnFocusGain() { return false; }
    // Asked when the window is about to close; false keeps it open.
    virtual bool OnExit() { return true; }

    // Starts the engine and creates the managers. False when the engine or
    // the configured pack cannot be started; the destructor still cleans up.
    bool Init();
    // One frame: entities, audio, then Update. Returns the quit flag.
    bool Frame();
    // One picture: entities, Render, then the cursor sprite. Returns false.
    bool RenderFrame();

    // ---- settings, set before Init ----
    void SetIconId(int id) { m_iconId = id; }
    int GetIconId() const { return m_iconId; }
    void SetSettingsFileName(const std::string& name) { m_settingsFile = name; }
    const std::string& GetSettingsFileName() const { return m_settingsFile; }
    void SetLogFileName(const std::string& name) { m_logFile = name; }
    const std::string& GetLogFileName() const { return m_logFile; }
    void SetResourceScript(const std::string& name) { m_resourceScript = name; }
    const std::string& GetResourceScript() const { return m_resourceScript; }
    void SetPackPath(const std::string& path) { m_packPath = path; }
    const std::string& GetPackPath() const { return m_packPath; }
    void SetPackPassword(const std::string& password) { m_packPassword = password; }
    void SetTitle(const std::string& title) { m_title = title; }
    const std::string& GetTitle() const { return m_title; }
    void SetVersion(const std::string& version) { m_version = version; }
    const std::string& GetVersion() const { return m_version; }
    // The prefix of every file written; a found folder ends with a separator.
    void SetSaveFolder(const std::string& folder) { m_saveFolder = folder; }
    const std::string& GetSaveFolder() const { return m_saveFolder; }
    void SetFrameRate(float fps) { m_frameRate = fps; }
    float GetFrameRate() const { return m_frameRate; }
    void SetWidth(float w) { m_width = w; }
    float GetWidth() const { return m_width; }
    void SetHeight(float h) { m_height = h; }
    float GetHeight() const { return m_height; }
    void SetClearColor(uint32_t argb) { m_clearColor = argb; }
    uint32_t GetClearColor() const { return m_clearColor; }
    // Where the audio manager gets its device and files (tests pass fakes).
    void SetAudioOpeners(AudioOpeners openers) { m_audioOpeners = std::move(openers); }

    // ---- run time ----
    void SetQuit(bool quit) { m_quit = quit; }
    bool IsQuit() const { return m_quit; }
    // The sprite of the resource library drawn as the cursor ("Cursor").
    void SetCursorSpriteName(const std::string& name) { m_cursorSprite = name; }
    const std::string& GetCursorSpriteName() const { return m_cursorSprite; }
    // Once cleared, no frame draws the cursor sprite.
    void SetCustomCursorEnabled(bool enabled) { m_customCursor = enabled; }
    bool IsCustomCursorEnabled() const { return m_customCursor; }
    // Multiplies every frame time seen by entities, audio and Update.
    void SetTimeScale(float scale) { m_timeScale = scale; }
    float GetTimeScale() const { return m_timeScale; }
    // The pointer position of the current frame.
    float GetMouseX() const { return m_mouseX; }
    float GetMouseY() const { return m_mouseY; }

    GX* GetGX() const { return m_gx.get(); }
    gxResourceLibrary* GetResourceLibrary() const { return m_library; }
    EntityManager* GetEntityManager() const { return m_entities; }
    AudioManager* GetAudioManager() const { return m_audio; }
    // The engine's own text table, loaded from the configured language.
    StringManager* GetStringManager() const { return m_strings; }

private:
    int m_iconId = 0;
    std::string m_settingsFile = "app.ini";
    std::string m_logFile = "app.log";
    std::string m_resourceScript;
    std::string m_packPath;
    std::string m_packPassword;
    std::string m_cursorSprite = "Cursor";
    std::string m_title = "Tavik Application";
    std::string m_version;
    std::string m_saveFolder;
    bool m_quit = false;
    bool m_customCursor = true;
    gxEngineRef m_gx{nullptr}; // taken by Init
    float m_frameRate = 300.0f;
    float m_width = 800.0f, m_height = 600.0f;
    float m_mouseX = 0, m_mouseY = 0;
    float m_timeScale = 1.0f;
    uint32_t m_clearColor = 0xFF000000;
    gxResourceLibrary* m_library = nullptr;
    EntityManager* m_entities = nullptr;
    AudioManager* m_audio = nullptr;
    StringManager* m_strings = nullptr;
    AudioOpeners m_audioOpeners = AudioOpeners::System();
};

// The engine object of the process (the one constructed last), or null.
extern CEngine* EngineInstance;
CEngine* GetEngine();

// While set, closing the window is up to CEngine::OnExit; the first screens
// clear it so the window may always be closed from then on.
extern bool ExitGuard;

} // namespace KelmFramework
