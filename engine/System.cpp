// The engine object: the one reference-counted instance, its numbered states,
// and the start-up and shut-down sequences.
#include "engine/GX_Impl.h"

#include "engine/LogRefused.h"
#include "platform/CrashReport.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "platform/SystemInfo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// The single engine object shared by every CreateEngine caller; Release clears it before deleting,
// so a later CreateEngine builds a fresh one.
GX_Impl* g_instance = nullptr;
// Counts successful CreateEngine calls not yet balanced by Release; handing out the test engine
// never changes it.
int32_t g_refs = 0;
// When set, CreateEngine returns this object as it is, without creating or counting anything.
GX* g_testEngine = nullptr;

// Message boxes that cannot be shown (no display) land in the engine log.
void LogToEngine(void* context, const char* line)
{
    // The context is the GX_Impl that registered the sink in its constructor; the line goes
    // through "%s" so a '%' inside it is not read as a format.
    static_cast<GX_Impl*>(context)->System_WriteLog("%s", line);
}

// Always terminated and cut to cap - 1 characters; a null source gives an empty string.
void CopyText(char* dst, size_t cap, const char* src)
{
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// A settings or log name: like Resource_FullPath, but without its length
// limit, since the save folder may lie deep.
std::string SavePath(const char* name)
{
    // An empty name gives an empty path, which the callers treat as no settings file or no log;
    // callers check for null before calling.
    if (!*name) return std::string();
    return platform::ToForwardSlashes(platform::DataPath(name));
}

} // namespace

// Passing null brings back normal creation through g_instance.
void GX_SetTestEngine(GX* engine)
{
    g_testEngine = engine;
}

GX* CreateEngine(int version)
{
    // A version mismatch returns null without touching the count.
    if (version != GX_VERSION) return nullptr;
    if (g_testEngine) return g_testEngine;
    if (!g_instance) {
        // Without memory this returns null instead of throwing, and the count stays as it was.
        g_instance = new (std::nothrow) GX_Impl();
        if (!g_instance) return nullptr;
    }
    // Each successful call needs one Release: two calls followed by one Release leave the instance
    // alive with a count of 1.
    ++g_refs;
    return g_instance;
}

GX_Impl* GX_Impl::Instance()
{
    // Null before the first CreateEngine and after the last Release.
    return g_instance;
}

void GX_Impl::SetPlatform(platform::IPlatform* p)
{
    platform::SetCurrent(p);
}

platform::IPlatform& GX_Impl::Plat()
{
    return platform::Current();
}

GX_Impl::GX_Impl()
{
    m_window.cursor = Plat().StandardCursor();
    std::string folder = platform::FindApplicationFolder();
    // An application folder that does not fit the path buffers is left empty:
    // relative names then stay relative to the working folder.
    if (folder.size() > size_t(kPathMax - 1)) folder.clear();
    // Fits, since a folder longer than kPathMax - 1 was cleared above.
    CopyText(m_resources.appFolder, sizeof m_resources.appFolder, folder.c_str());
    // The framework, the sound layer and the scripts find data here too.
    platform::SetApplicationFolder(folder);
    // From here on, platform messages reach this object's System_WriteLog, which writes nothing
    // until ES_LOGFILE names a log.
    platform::SetLogSink(LogToEngine, this);
}

GX_Impl::~GX_Impl()
{
    // The search, queued input and packs are freed here too, so deleting the object releases them
    // even when Release did not.
    Resource_CloseSearch();
    Input_FlushEvents();
    Resource_RemoveAllArchives();
    delete m_frame.smoother;
    m_frame.smoother = nullptr;
    // Unhooked before the object goes away, so the platform cannot call into freed memory.
    platform::SetLogSink(nullptr, nullptr);
    platform::ResetApplicationFolder();
}

void GX_Impl::Release()
{
    // Release calls beyond the count are ignored.
    if (g_refs <= 0) return;
    if (--g_refs == 0) {
        // Closing first tears down audio, graphics and the window while the object still exists.
        if (m_window.hasWindow) System_Close();
        Resource_RemoveAllArchives();
        // Cleared before the delete, so Instance() returns null from here on.
        g_instance = nullptr;
        delete this;
    }
}

std::string LogRefusedText(const std::string& path)
{
    // Text for the ES_LOGFILE case where TruncateFile fails: printed on stderr, and the log is
    // then switched off.
    return "The engine log \"" + path +
           "\" cannot be written (a link, not a regular file, or no permission): no engine log is kept.";
}

void GX_Impl::PostError(const char* text)
{
    // Logs the text when a log is set and keeps a copy, cut to the buffer's size, for
    // System_LastErrorText; a null text is stored as empty.
    System_WriteLog("%s", text ? text : "");
    CopyText(m_system.error, sizeof m_system.error, text);
}

const char* GX_Impl::System_LastErrorText()
{
    // The most recent PostError text; it is never cleared when a later call succeeds.
    return m_system.error;
}

bool GX_Impl::System_Initiate()
{
    // An existing window marks an engine that has already started, so a second start is refused.
    if (m_window.hasWindow) {
        PostError("System_Initiate: the engine is started already");
        return false;
    }
    // The quit flag is reset so an engine started again after a quit does not stop at once.
    m_frame.quit = false;
    platform::IPlatform& p = Plat();
    platform::LocalTime t = p.Now();
    platform::SystemInfo si = p.GetSystemInfo();

    // The "\n" in the format plus the newline System_WriteLog appends leaves a blank line in the
    // log.
    System_WriteLog("GX Started..\n");
    // The version's high bits before the low byte, both in hex: a value of 0x181 logs "1.81".
    System_WriteLog("GX version: %X.%X", GX_VERSION >> 8, GX_VERSION & 0xFF);
    System_WriteLog("Date: %02d.%02d.%d, %02d:%02d:%02d\n", t.day, t.month, t.year, t.hour, t.minute, t.second);
    System_WriteLog("Application: %s", m_window.title);
    if (si.osName.empty())
        System_WriteLog("OS: Linux %ld.%ld.%ld", long(si.osMajor), long(si.osMinor), long(si.osBuild));
    else
        System_WriteLog("OS: Linux %ld.%ld.%ld (%s)", long(si.osMajor), long(si.osMinor), long(si.osBuild),
                        si.osName.c_str());
    System_WriteLog("Memory: %ldK total, %ldK free\n", long(si.memoryTotal / 1024), long(si.memoryFree / 1024));

    // Nothing else is set up yet, so a failed window returns without System_Close.
    if (!Window_Create()) return false;
    PaintBlack();
    p.ShowWindow();
    Random_SetSeed(0);
    Battery_Poll();
    Input_Setup();

    // Set before Gfx_Setup, so System_Close also tears down a graphics setup that failed partway.
    m_graphics.started = true;
    if (!Gfx_Setup()) {
        System_Close();
        return false;
    }
    // From here on, width, height, colour bits and the depth buffer are locked, and a windowed
    // switch goes through a device reset.
    m_graphics.deviceReady = true;
    // Fails only when sound is on and the library is missing or has the wrong version; the whole
    // start then fails and System_Close undoes graphics and the window.
    if (!Audio_Setup()) {
        System_Close();
        return false;
    }
    PaintBlack();
    System_WriteLog("Init done.\n");
    StartClock();
    m_frame.nesting = 0;
    Window_ApplyCursor();
    return true;
}

void GX_Impl::System_Close()
{
    // Each step checks its own state, so this can follow a start that failed partway; the order
    // runs from search and input to audio, then graphics, then the window.
    System_WriteLog("\nFinishing..");
    Resource_CloseSearch();
    Input_FlushEvents();
    Audio_Teardown();
    if (m_graphics.started) {
        Gfx_Teardown();
        m_graphics.started = false;
        m_graphics.deviceReady = false;
    }
    Window_Destroy();
    System_WriteLog("The End.");
}

bool GX_Impl::System_OpenUrl(const char* url)
{
    // Only what IsOpenableUrl accepts reaches the platform; a null url is logged as "(null)".
    if (!platform::IsOpenableUrl(url)) {
        System_WriteLog("System_OpenUrl: not a web or mail address: %s", url ? url : "(null)");
        return false;
    }
    return Plat().OpenUrl(url);
}

// ---- numbered states ----

void GX_Impl::System_SetFlagState(int state, bool value)
{
    // Unknown states are ignored.
    switch (state) {
    case ES_WINDOWED:
        SetWindowed(value);
        break;
    case ES_DEPTHBUFFER:
        // Changeable only before the device exists; later calls are ignored without an error.
        if (!m_graphics.deviceReady) m_graphics.depthBuffer = value;
        break;
    case ES_SMOOTHTEXTURES:
        // Whatever is batched was meant with the old filter.
        if (m_graphics.deviceReady) Gfx_FlushBatch(false);
        m_graphics.smoothTextures = value;
        break;
    case ES_SOUNDON:
        // With a window, a change takes effect at once; otherwise it is only recorded for
        // System_Initiate's Audio_Setup. A failing Audio_Setup here only posts its error.
        if (value != m_sound.on && m_window.hasWindow) {
            m_sound.on = value;
            if (value) Audio_Setup();
            else Audio_Teardown();
        } else {
            m_sound.on = value;
        }
        break;
    case ES_KEEPRUNNING:
        m_frame.keepRunning = value;
        break;
    case ES_NOMOUSE:
        m_window.hideMouse = value;
        Window_ApplyCursor();
        break;
    case ES_CLAMPTEXTURES:
        // Only a real change flushes the batch.
        if (value != m_graphics.clampTextures) {
            if (m_graphics.deviceReady) Gfx_FlushBatch(false);
            m_graphics.clampTextures = value;
        }
        break;
    case ES_FRAMESMOOTHING:
        m_frame.smoothing = value;
        // Switching smoothing off also drops any pending extra delay.
        if (!value) m_frame.extraDelay = 0;
        break;
    default:
        break;
    }
}

bool GX_Impl::System_GetFlagState(int state)
{
    switch (state) {
    case ES_WINDOWED:
        return m_window.windowed;
    case ES_DEPTHBUFFER:
        return m_graphics.depthBuffer;
    case ES_SMOOTHTEXTURES:
        return m_graphics.smoothTextures;
    case ES_SOUNDON:
        return m_sound.on;
    case ES_KEEPRUNNING:
        return m_frame.keepRunning;
    case ES_NOMOUSE:
        return m_window.hideMouse;
    case ES_CLAMPTEXTURES:
        return m_graphics.clampTextures;
    default:
        return false; // 7 and ES_FRAMESMOOTHING read false
    }
}

void GX_Impl::System_SetCallbackState(int state, gxCallback value)
{
    switch (state) {
    case ES_ONFRAME:
        m_system.onFrame = value;
        break;
    case ES_ONRENDER:
        m_system.onRender = value;
        break;
    case ES_ONFOCUSOUT:
        m_system.onFocusOut = value;
        break;
    case ES_ONFOCUSIN:
        m_system.onFocusIn = value;
        break;
    case ES_ONDEVICERESET:
        m_system.onDeviceReset = value;
        break;
    case ES_ONEXIT:
        m_system.onExit = value;
        break;
    case ES_ONMODECHANGED:
        m_system.onModeChanged = value;
        break;
    case ES_ONMODEQUERY:
        m_system.onModeQuery = value;
        break;
    default:
        break;
    }
}

gxCallback GX_Impl::System_GetCallbackState(int state)
{
    switch (state) {
    case ES_ONFRAME:
        return m_system.onFrame;
    case ES_ONRENDER:
        return m_system.onRender;
    case ES_ONFOCUSOUT:
        return m_system.onFocusOut;
    case ES_ONFOCUSIN:
        return m_system.onFocusIn;
    case ES_ONEXIT:
        return m_system.onExit;
    default:
        return nullptr; // device reset, mode changed and mode query read null
    }
}

void GX_Impl::System_SetWindowState(int state, gxWindow value)
{
    // The parent can be set only before the window exists.
    if (state == ES_PARENTWINDOW && !m_window.hasWindow) m_window.parentWindow = value;
}

gxWindow GX_Impl::System_GetWindowState(int state)
{
    switch (state) {
    case ES_WINDOW:
        // The native window is reported only while the engine's window exists.
        return m_window.hasWindow ? Plat().NativeWindow() : nullptr;
    case ES_PARENTWINDOW:
        return m_window.parentWindow;
    default:
        return nullptr;
    }
}

void GX_Impl::System_SetNumberState(int state, int value)
{
    switch (state) {
    case ES_WIDTH:
        // Width, height and colour bits are taken only before the device is ready.
        if (!m_graphics.deviceReady) m_window.width = value;
        break;
    case ES_HEIGHT:
        if (!m_graphics.deviceReady) m_window.height = value;
        break;
    case ES_COLORBITS:
        if (!m_graphics.deviceReady) m_graphics.colorBits = value;
        break;
    case ES_SAMPLERATE:
        // The sample rate is locked while the sound library is loaded.
        if (!m_sound.library) m_sound.sampleRate = value;
        break;
    case ES_EFFECTSLEVEL:
        m_sound.effectsLevel = value;
        break;
    case ES_MUSICLEVEL:
        m_sound.musicLevel = value;
        break;
    case ES_STREAMLEVEL:
        m_sound.streamLevel = value;
        break;
    case ES_FRAMERATE:
        SetFrameRate(value);
        break;
    default:
        break;
    }
}

int GX_Impl::System_GetNumberState(int state)
{
    switch (state) {
    case ES_WIDTH:
        return m_window.width;
    case ES_HEIGHT:
        return m_window.height;
    case ES_COLORBITS:
        return m_graphics.colorBits;
    case ES_SAMPLERATE:
        return m_sound.sampleRate;
    case ES_EFFECTSLEVEL:
        return m_sound.effectsLevel;
    case ES_MUSICLEVEL:
        return m_sound.musicLevel;
    case ES_STREAMLEVEL:
        return m_sound.streamLevel;
    case ES_FRAMERATE:
        return m_frame.rate;
    case ES_BATTERYLEVEL:
        // The value Battery_Poll last stored.
        return m_frame.powerStatus;
    default:
        return 0;
    }
}

void GX_Impl::System_SetTextState(int state, const char* value)
{
    switch (state) {
    case ES_ICON:
        // A small number is an icon identifier carried in the pointer.
        if (value && reinterpret_cast<uintptr_t>(value) >= 0x10000) {
            // The text is copied, so the caller's string may be freed; icon points into the copy.
            m_window.iconText = value;
            m_window.icon = m_window.iconText.c_str();
        } else {
            m_window.iconText.clear();
            // A null value or an identifier is stored as the pointer itself.
            m_window.icon = value;
        }
        Window_ApplyIcon();
        break;
    case ES_CAPTION:
        CopyText(m_window.title, sizeof m_window.title, value);
        if (m_window.hasWindow) Plat().SetTitle(m_window.title);
        break;
    case ES_SETTINGSFILE:
        // Resolved by SavePath; null or empty clears it, and then reads give their defaults and
        // writes do nothing.
        m_resources.settingsFile = value ? SavePath(value) : std::string();
        // Temporaries of settings writes cut short by a kill.
        if (!m_resources.settingsFile.empty()) platform::RemoveStaleTemporaries(m_resources.settingsFile);
        break;
    case ES_LOGFILE:
        m_resources.logFile = value ? SavePath(value) : std::string();
        // No log rather than a write through a link; said where it can be seen.
        if (!m_resources.logFile.empty() && !platform::TruncateFile(m_resources.logFile)) {
            // The log cannot be used, so the refusal is printed on the error output.
            std::fprintf(stderr, "%s\n", LogRefusedText(m_resources.logFile).c_str());
            m_resources.logFile.clear();
        }
        // The crash report follows the log, empty when there is none.
        platform::SetCrashLogFile(m_resources.logFile);
        break;
    default:
        break;
    }
}

const char* GX_Impl::System_GetTextState(int state)
{
    switch (state) {
    case ES_ICON:
        return m_window.icon;
    case ES_CAPTION:
        return m_window.title;
    case ES_SETTINGSFILE:
        // An empty path reads as null.
        return m_resources.settingsFile.empty() ? nullptr : m_resources.settingsFile.c_str();
    case ES_LOGFILE:
        return m_resources.logFile.empty() ? nullptr : m_resources.logFile.c_str();
    default:
        return nullptr;
    }
}

// Switching between windowed and full screen through the state.
void GX_Impl::SetWindowed(bool windowed)
{
    // Ignored while a scene is open or while the window is embedded in a parent.
    if (Gfx_SceneOpen() || m_window.parentWindow) return;
    // Before the device exists, or with no change, the mode is only stored for the next creation.
    if (!m_graphics.deviceReady || windowed == m_window.windowed) {
        m_window.windowed = windowed;
        return;
    }
    // Without a back-buffer format for the other mode there is nothing to switch to.
    if (!Gfx_CanSwitchMode()) return;
    if (m_window.windowed) {
        // Leaving windowed mode: come back to where the user left the window.
        Plat().GetWindowRect(&m_window.rect[0], &m_window.rect[1], &m_window.rect[2], &m_window.rect[3]);
    }
    m_window.windowed = windowed;
    // The window is placed first, then the device is reset, then the rectangle is fitted to the
    // new mode.
    Window_Place();
    Gfx_ResetDevice();
    Gfx_FitWindowRect();
}

void GX_Impl::SetFrameRate(int rate)
{
    if (Gfx_SceneOpen()) return;
    // Vertical sync (-1) is a property of presentation: switching it in or
    // out needs a device reset, which reads the stored rate.
    bool reset = m_graphics.deviceReady && ((m_frame.rate < 0) != (rate < 0));
    // Stored before the reset, since the reset reads it.
    m_frame.rate = rate;
    // The interval is truncated: 60 gives 1000 / 60, so 16 ms; 0 or -1 gives 0.
    m_frame.fixedMs = rate > 0 ? uint32_t(1000.0 / rate) : 0;
    if (reset) Gfx_ResetDevice();
}
