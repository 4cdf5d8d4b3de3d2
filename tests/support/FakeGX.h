// An in-memory engine for tests of code above the engine: files come from a
// map, drawing calls are recorded, input and clock are set by the test.
// Install it with FakeGX::Scope so every CreateEngine hands it out.
#pragma once

#include "engine/GX.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Overrides every GX call: the state a test sets (files, input, clock, settings) is what the
// getters answer, and the drawing, texture and target calls fill the recorded vectors and maps,
// with no window or device behind them.
class FakeGX : public GX {
public:
    // Texture_Width and Texture_Height report w and h or imgW and imgH depending on their flag;
    // pixels holds w*h values, zeroed by AddTexture.
    struct Texture {
        int w = 0, h = 0;       // surface size
        int imgW = 0, imgH = 0; // image size (0 for Texture_New)
        std::vector<uint32_t> pixels;
    };
    struct Line {
        float x1, y1, x2, y2;
        uint32_t color;
        float z;
    };
    // Where a drawn quad lies: the box around its corners.
    struct Box {
        float x0, y0, x1, y1;
    };
    // The first corner seeds the box so no zero creeps in: corners (10,5), (20,5), (20,15),
    // (10,15) give x0 10, y0 5, x1 20, y1 15.
    static Box Bounds(const gxPrimQuad& q)
    {
        Box b{q.v[0].x, q.v[0].y, q.v[0].x, q.v[0].y};
        for (const gxPrimVertex& v : q.v) {
            b.x0 = std::min(b.x0, v.x);
            b.y0 = std::min(b.y0, v.y);
            b.x1 = std::max(b.x1, v.x);
            b.y1 = std::max(b.y1, v.y);
        }
        return b;
    }

    // Installs the fake for the lifetime of the scope.
    struct Scope {
        FakeGX& fake;
        // Scopes do not nest: ending any Scope removes the test engine.
        explicit Scope(FakeGX& f) : fake(f) { GX_SetTestEngine(&f); }
        ~Scope() { GX_SetTestEngine(nullptr); }
    };

    // ---- what tests set and read ----
    std::map<std::string, std::string> files;    // name (as asked) -> bytes
    std::map<std::string, Texture> textureFiles; // name -> texture Texture_FromFile gives
    std::vector<std::string> log;                // System_WriteLog lines
    std::string lastError;
    std::vector<gxPrimQuad> quads;
    std::vector<gxPrimTriangle> triangles;
    std::vector<Line> lines;
    std::vector<uint32_t> clears;
    int clipX = 0, clipY = 0, clipW = 0, clipH = 0;
    // Live textures by handle, from Texture_New, Texture_FromFile and Target_New; handles start at
    // 1, so 0 can stand for failure.
    std::map<gxTexture, Texture> textures;
    gxTexture nextTexture = 1;
    // Release only counts, so the fake outlives every user and a test can check that each released
    // it.
    int releases = 0;
    std::map<int, bool> flags;
    // A fresh fake reports a 1024x768 screen; other number states read as 0 until set.
    std::map<int, int> numbers{{ES_WIDTH, 1024}, {ES_HEIGHT, 768}};
    std::map<int, std::string> texts;
    std::map<int, gxCallback> callbacks;
    std::map<std::string, std::map<std::string, std::string>> settings;
    // State of the generator that both Random calls advance; the same seed gives the same
    // sequence.
    uint32_t seed = 0;
    float time = 0, frameTime = 0;
    int frameRate = 60;
    float mouseX = 0, mouseY = 0;
    int wheel = 0;
    bool pointerInWindow = true;
    // pressed and released are cleared by ClearFrameInput, while held stays until the test changes
    // it.
    std::set<int> pressed, released, held;
    int lastKey = 0, lastChar = 0;
    std::deque<int> chars;  // typed this frame, for Input_NextChar
    bool keysTaken = false; // as the engine: keyboard keys hidden while set
    std::deque<gxInputRecord> events;
    // Runs as the engine's frame loop when set (tests of nested loops);
    // without it System_Start returns at once.
    std::function<bool()> start;

    // Clears what lasts one frame; held keys, the pointer and keysTaken are kept.
    void ClearFrameInput()
    {
        pressed.clear();
        released.clear();
        wheel = 0;
        lastKey = lastChar = 0;
        chars.clear();
        events.clear();
    }
    // Handles are never reused, since nextTexture only grows.
    gxTexture AddTexture(int w, int h, int imgW = 0, int imgH = 0)
    {
        Texture t;
        t.w = w;
        t.h = h;
        t.imgW = imgW;
        t.imgH = imgH;
        // size_t arithmetic keeps w*h from overflowing int.
        t.pixels.assign(size_t(w) * size_t(h), 0);
        textures[nextTexture] = t;
        return nextTexture++;
    }

    // ---- the engine interface ----
    void Release() override { ++releases; }
    const char* System_LastErrorText() override { return lastError.c_str(); }
    void System_WriteLog(const char* format, ...) override
    {
        char buf[4096];
        va_list ap;
        va_start(ap, format);
        // Lines longer than 4095 characters are cut off by vsnprintf.
        std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        log.emplace_back(buf);
    }
    void System_SetFlagState(int s, bool v) override { flags[s] = v; }
    void System_SetCallbackState(int s, gxCallback v) override { callbacks[s] = v; }
    void System_SetWindowState(int, gxWindow) override {}
    void System_SetNumberState(int s, int v) override { numbers[s] = v; }
    void System_SetTextState(int s, const char* v) override
    {
        // The icon state may carry a small integer identifier in the pointer;
        // it is kept as "#<number>".
        if (v && reinterpret_cast<uintptr_t>(v) < 0x10000) {
            texts[s] = "#" + std::to_string(reinterpret_cast<uintptr_t>(v));
            return;
        }
        texts[s] = v ? v : "";
    }
    // Unset states read as false, null or 0; checking count() first keeps operator[] from adding
    // entries.
    bool System_GetFlagState(int s) override { return flags.count(s) ? flags[s] : false; }
    gxCallback System_GetCallbackState(int s) override { return callbacks.count(s) ? callbacks[s] : nullptr; }
    gxWindow System_GetWindowState(int) override { return nullptr; }
    int System_GetNumberState(int s) override { return numbers.count(s) ? numbers[s] : 0; }
    // An unset text state is null, not an empty string.
    const char* System_GetTextState(int s) override { return texts.count(s) ? texts[s].c_str() : nullptr; }

    void* Resource_ReadFile(const char* name, uint32_t* size) override
    {
        // A null name is looked up as the empty name.
        auto it = files.find(name ? name : "");
        if (it == files.end()) {
            System_WriteLog("Can't load resource: %s", name ? name : "");
            lastError = std::string("Can't load resource: ") + (name ? name : "");
            return nullptr;
        }
        // One uncounted terminating zero, like the real loader.
        char* block = static_cast<char*>(std::malloc(it->second.size() + 1));
        std::memcpy(block, it->second.data(), it->second.size());
        block[it->second.size()] = 0;
        if (size) *size = uint32_t(it->second.size());
        return block;
    }
    void Resource_ReleaseFile(void* block) override { std::free(block); }
    const char* Resource_FullPath(const char* name) override
    {
        // The path lives in a member, so each call overwrites the string the previous call
        // returned.
        fullPath = std::string("/app/") + (name ? name : "");
        return fullPath.c_str();
    }

    void Settings_WriteInt(const char* s, const char* k, int v) override { settings[s][k] = std::to_string(v); }
    int Settings_ReadInt(const char* s, const char* k, int d) override
    {
        auto v = Find(s, k);
        // atoi gives 0 for a value that is not a number, not the default.
        return v ? std::atoi(v->c_str()) : d;
    }
    void Settings_WriteFloat(const char* s, const char* k, float v) override
    {
        char buf[64];
        // %f keeps six decimals, so 0.1234567 is stored as 0.123457 and read back rounded.
        std::snprintf(buf, sizeof buf, "%f", v);
        settings[s][k] = buf;
    }
    float Settings_ReadFloat(const char* s, const char* k, float d) override
    {
        auto v = Find(s, k);
        return v ? float(std::atof(v->c_str())) : d;
    }
    void Settings_WriteText(const char* s, const char* k, const char* v) override { settings[s][k] = v ? v : ""; }
    const char* Settings_ReadText(const char* s, const char* k, const char* d) override
    {
        auto v = Find(s, k);
        // As with Resource_FullPath, the returned pointer holds only until the next
        // Settings_ReadText.
        settingText = v ? *v : (d ? d : "");
        return settingText.c_str();
    }

    void Random_SetSeed(int s) override { seed = uint32_t(s); }
    int Random_Integer(int min, int max) override
    {
        // A linear congruential step followed by folding the high bits into the low ones; from
        // seed 0 the first step gives 2531011.
        seed = seed * 214013u + 2531011u;
        uint32_t r = seed ^ (seed >> 15);
        // The span is unsigned, so Random_Integer(INT_MIN, INT_MAX) wraps to 0 and returns min
        // instead of dividing by zero; Random_Integer(1, 6) gives 1 + r % 6.
        uint32_t span = uint32_t(max) - uint32_t(min) + 1u;
        return span ? int(uint32_t(min) + r % span) : min;
    }
    float Random_Real(float min, float max) override
    {
        seed = seed * 214013u + 2531011u;
        // The top 16 bits scaled by 1/65535 reach both ends, so results run from min to max
        // inclusive.
        return min + (max - min) * float(seed >> 16) * (1.0f / 65535.0f);
    }
    float Clock_GetTime() override { return time; }
    float Clock_GetFrameTime() override { return frameTime; }
    int Clock_GetFrameRate() override { return frameRate; }

    void Input_GetPointer(float* x, float* y) override
    {
        if (x) *x = mouseX;
        if (y) *y = mouseY;
    }
    void Input_SetPointer(float x, float y) override
    {
        mouseX = x;
        mouseY = y;
        // Only moves through the engine are counted; a test writing mouseX directly is not.
        ++pointerWarps;
    }
    int pointerWarps = 0;
    int Input_GetWheel() override { return wheel; }
    bool Input_PointerInWindow() override { return pointerInWindow; }
    // Mouse buttons stay visible while keys are taken; every other key then reads as not pressed,
    // released or held.
    bool Hidden(int k) const { return keysTaken && !gxIsMouseButton(k); }
    bool Input_WasPressed(int k) override { return pressed.count(k) != 0 && !Hidden(k); }
    bool Input_WasReleased(int k) override { return released.count(k) != 0 && !Hidden(k); }
    bool Input_IsHeld(int k) override { return held.count(k) != 0 && !Hidden(k); }
    const char* Input_KeyLabel(int) override { return "?"; }
    int Input_LastKey() override { return Hidden(lastKey) ? 0 : lastKey; }
    // Characters are hidden entirely while keys are taken.
    int Input_LastChar() override { return keysTaken ? 0 : lastChar; }
    int Input_NextChar() override
    {
        // Each typed character is handed out once, oldest first.
        if (keysTaken || chars.empty()) return 0;
        const int c = chars.front();
        chars.pop_front();
        return c;
    }
    void Input_TakeKeys(bool taken) override { keysTaken = taken; }
    bool Input_KeysTaken() override { return keysTaken; }
    bool Input_NextEvent(gxInputRecord* e) override
    {
        // Events are handed out once, in order; *e is left untouched when none remain.
        if (events.empty()) return false;
        *e = events.front();
        events.pop_front();
        return true;
    }

    bool Gfx_BeginScene(gxTarget) override { return true; }
    void Gfx_PresentScene() override {}
    void Gfx_ClearScreen(uint32_t c) override { clears.push_back(c); }
    void Gfx_DrawLine(float x1, float y1, float x2, float y2, uint32_t c, float z) override
    {
        lines.push_back({x1, y1, x2, y2, c, z});
    }
    // Primitives are copied, so the caller may change its struct after the call.
    void Gfx_DrawTriangle(const gxPrimTriangle* t) override { triangles.push_back(*t); }
    void Gfx_DrawQuad(const gxPrimQuad* q) override { quads.push_back(*q); }
    void Gfx_SetClipRect(int x, int y, int w, int h) override
    {
        clipX = x;
        clipY = y;
        clipW = w;
        clipH = h;
    }
    void Gfx_GetClipRect(int* x, int* y, int* w, int* h) override
    {
        *x = clipX;
        *y = clipY;
        *w = clipW;
        *h = clipH;
    }
    // The view transform is ignored, so recorded primitives keep the coordinates they were drawn
    // with.
    void Gfx_SetViewTransform(float, float, float, float, float, float, float) override {}

    // Sizes of 0 or below give the 0 handle.
    gxTexture Texture_New(int w, int h) override { return w > 0 && h > 0 ? AddTexture(w, h) : 0; }
    gxTexture Texture_FromFile(const char* name, uint32_t size, bool) override
    {
        // Only loading by name is served: a call with a memory size returns 0.
        if (size) return 0;
        auto it = textureFiles.find(name ? name : "");
        if (it == textureFiles.end()) {
            System_WriteLog("Can't load resource: %s", name ? name : "");
            return 0;
        }
        // Each load copies the entry, so changing one loaded texture leaves textureFiles and other
        // loads untouched.
        textures[nextTexture] = it->second;
        return nextTexture++;
    }
    void Texture_Delete(gxTexture t) override { textures.erase(t); }
    int Texture_Width(gxTexture t, bool img) override
    {
        auto it = textures.find(t);
        // Unknown handles report 0; img picks the image size over the surface size.
        return it == textures.end() ? 0 : (img ? it->second.imgW : it->second.w);
    }
    int Texture_Height(gxTexture t, bool img) override
    {
        auto it = textures.find(t);
        return it == textures.end() ? 0 : (img ? it->second.imgH : it->second.h);
    }
    uint32_t* Texture_MapPixels(gxTexture t, bool, int left, int top, int w, int h) override
    {
        auto it = textures.find(t);
        // Entries without pixels cannot be mapped.
        if (it == textures.end() || it->second.pixels.empty()) return nullptr;
        // A zero width or height maps from the first pixel; otherwise the pointer starts at (left,
        // top), so left 2 and top 1 on a 16-wide surface give offset 18.
        if (w == 0 || h == 0) return it->second.pixels.data();
        return it->second.pixels.data() + size_t(top) * size_t(it->second.w) + size_t(left);
    }
    void Texture_UnmapPixels(gxTexture) override {}
    gxTarget Target_New(int w, int h, bool) override
    {
        if (w <= 0 || h <= 0) return 0;
        gxTarget id = nextTarget++;
        // Each target owns a fresh texture with no image size, whose handle Target_GetImage gives.
        targets[id] = AddTexture(w, h);
        return id;
    }
    void Target_Delete(gxTarget t) override
    {
        auto it = targets.find(t);
        if (it == targets.end()) return;
        // The target's texture is deleted along with it.
        textures.erase(it->second);
        targets.erase(it);
    }
    gxTexture Target_GetImage(gxTarget t) override
    {
        auto it = targets.find(t);
        return it == targets.end() ? 0 : it->second;
    }
    std::map<gxTarget, gxTexture> targets;
    gxTarget nextTarget = 1;

    // ---- everything else answers like an idle engine ----
    bool System_Initiate() override { return false; }
    void System_Close() override {}
    // Without a start function System_Start returns false at once.
    bool System_Start() override { return start ? start() : false; }
    // Addresses handed to System_OpenUrl, and what it answers.
    std::vector<std::string> openedUrls;
    bool openUrlResult = false;
    bool System_OpenUrl(const char* url) override
    {
        openedUrls.emplace_back(url ? url : "");
        // Every address is recorded, null as the empty string, whatever openUrlResult answers.
        return openUrlResult;
    }
    void System_SaveScreenshot(const char* filename) override {}
    bool Resource_AddArchive(const char* filename, const char* password) override { return false; }
    void Resource_RemoveArchive(const char* filename) override {}
    void Resource_RemoveAllArchives() override {}
    const char* Resource_FindFiles(const char* wildcard) override { return nullptr; }
    const char* Resource_FindFolders(const char* wildcard) override { return nullptr; }
    gxEffect Sample_Open(const char* filename, uint32_t size) override { return 0; }
    void Sample_Close(gxEffect eff) override {}
    gxChannel Sample_Start(gxEffect eff) override { return 0; }
    gxChannel Sample_StartWith(gxEffect eff, int volume, int pan, float pitch, bool loop) override { return 0; }
    gxMusic Tracker_Open(const char* filename, uint32_t size) override { return 0; }
    void Tracker_Close(gxMusic mus) override {}
    gxChannel Tracker_Start(gxMusic mus, bool loop, int volume, int order, int row) override { return 0; }
    void Tracker_SetGain(gxMusic mus, int gain) override {}
    int Tracker_GetGain(gxMusic mus) override { return 0; }
    int Tracker_GetLength(gxMusic mus) override { return 0; }
    void Tracker_Seek(gxMusic mus, int order, int row) override {}
    bool Tracker_GetPosition(gxMusic mus, int* order, int* row) override { return false; }
    void Tracker_SetInstrumentLevel(gxMusic mus, int instr, int volume) override {}
    int Tracker_GetInstrumentLevel(gxMusic mus, int instr) override { return 0; }
    void Tracker_SetTrackLevel(gxMusic mus, int channel, int volume) override {}
    int Tracker_GetTrackLevel(gxMusic mus, int channel) override { return 0; }
    gxStream Stream_Open(const char* filename, uint32_t size) override { return 0; }
    void Stream_Close(gxStream stream) override {}
    gxChannel Stream_Start(gxStream stream, int volume, bool loop) override { return 0; }
    void Voice_SetPan(gxChannel chn, int pan) override {}
    void Voice_SetLevel(gxChannel chn, int volume) override {}
    void Voice_SetRate(gxChannel chn, float pitch) override {}
    void Voice_Pause(gxChannel chn) override {}
    void Voice_Continue(gxChannel chn) override {}
    void Voice_Halt(gxChannel chn) override {}
    void Voice_PauseAll() override {}
    void Voice_ContinueAll() override {}
    void Voice_HaltAll() override {}
    bool Voice_IsActive(gxChannel chn) override { return false; }
    float Voice_GetLength(gxChannel chn) override { return 0.0f; }
    float Voice_GetPosition(gxChannel chn) override { return 0.0f; }
    void Voice_Seek(gxChannel chn, float seconds) override {}
    void Voice_Glide(gxChannel chn, int volume, int pan, float pitch, float seconds) override {}
    bool Voice_IsGliding(gxChannel chn) override { return false; }
    gxPrimVertex* Gfx_OpenBatch(int primKind, gxTexture tex, gxTexture tex2, int blend, int* maxPrim) override
    {
        // Returns null, so no batch vertices can be written.
        return 0;
    }
    void Gfx_CloseBatch(int numPrim) override {}

private:
    // Null section or key names are looked up as empty names; null comes back when either is
    // absent, so the readers fall back to their defaults.
    const std::string* Find(const char* s, const char* k)
    {
        auto si = settings.find(s ? s : "");
        if (si == settings.end()) return nullptr;
        auto ki = si->second.find(k ? k : "");
        return ki == si->second.end() ? nullptr : &ki->second;
    }
    // Backing strings for the pointers Resource_FullPath and Settings_ReadText return.
    std::string fullPath, settingText;
};
