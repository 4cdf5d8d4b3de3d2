// The game's own Lua API, registered when the game manager is made: the
// global functions first, then the classes "vector_string", "vector_players",
// "Engine", "Vector", "Rect", "SpriteEntity" and "GameManager". The global
// function "Timer" replaces the name of the timer class; timers got from
// "GetTimer" keep their class and its methods.
#include "src/Base/GameManager/GameAnimation.h"
#include "src/Base/GameManager/GameManager.h"

#include "engine/gxRect.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxVector.h"
#include "framework/Engine.h"
#include "framework/HtmlLog.h"
#include "framework/SpriteEntity.h"
#include "framework/StringManager.h"
#include "framework/Track.h"
#include "framework/Utility.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Scripting/Limits/ScriptLimits.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/Timer/LuaTimer.h"
#include "src/Screens/Common/ScriptedScreen.h"

#include <luabind/adopt_policy.hpp>
#include <luabind/operator.hpp>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace KelmFramework;

namespace {

using StringList = std::vector<std::string>;

// The manager's own profile list as scripts see it: always the live list, so
// an entry deleted meanwhile is simply not there. A list made in Lua is empty.
class PlayerList {
public:
    // The default weak_ptr counts as expired, so Manager() gives null for such a list: size() is 0
    // and every get() throws.
    PlayerList() = default;
    // The manager's life token is kept so that a list a script holds after the manager is
    // destroyed reports 0 entries instead of reading freed memory.
    explicit PlayerList(GameManager* manager) : m_manager(manager), m_life(manager->GetLifeToken()) {}

    int size() const
    {
        const GameManager* m = Manager();
        return m ? m->GetProfilesCount() : 0;
    }
    // Reads through the manager on each call, so a profile added or deleted after the script took
    // the list shows at once. With 3 profiles, get(3) throws "vector_players index 3 outside
    // 0..2"; with none, the range reads "0..-1".
    Player* get(int index) const
    {
        const GameManager* m = Manager();
        Player* p = m ? m->GetPlayerIndex(index) : nullptr;
        if (!p)
            throw std::out_of_range("vector_players index " + std::to_string(index) + " outside 0.." +
                                    std::to_string(size() - 1));
        return p;
    }

private:
    // The life token is checked before every use of the stored pointer.
    const GameManager* Manager() const { return m_life.expired() ? nullptr : m_manager; }
    GameManager* m_manager = nullptr;
    std::weak_ptr<void> m_life;
};

// Negatives are ruled out before the cast to size_t, where they would wrap to a huge value. The
// range in the message uses int(size()) - 1, so an empty list reads "outside 0..-1" rather than
// wrapping.
void CheckIndex(const StringList& list, int index)
{
    if (index < 0 || std::size_t(index) >= list.size())
        throw std::out_of_range("vector_string index " + std::to_string(index) + " outside 0.." +
                                std::to_string(int(list.size()) - 1));
}
std::string StringListGet(const StringList& list, int index)
{
    CheckIndex(list, index);
    return list[std::size_t(index)];
}
// Later strings move down one place; erase(0) on ["a","b"] leaves ["b"].
void StringListErase(StringList& list, int index)
{
    CheckIndex(list, index);
    list.erase(list.begin() + index);
}
void StringListPush(StringList& list, const std::string& text)
{
    list.push_back(text);
}
int StringListSize(const StringList& list)
{
    return int(list.size());
}
bool StringListEmpty(const StringList& list)
{
    return list.empty();
}

// A handle to the live list, not a copy of the current profiles.
PlayerList GetPlayers(GameManager* manager)
{
    return PlayerList(manager);
}

// By value: scripts get their own copy of the text.
std::string GetSaveProblem(GameManager* manager)
{
    return manager->GetSaveProblem();
}

// May give null; every sound function below then does nothing.
AudioManager* Audio()
{
    return GameManager::Instance()->GetAudioManager();
}

// Null when no engine object exists, and the sprite and animation lookups then give null as well.
gxResourceLibrary* Library()
{
    CEngine* engine = GetEngine();
    return engine ? engine->GetResourceLibrary() : nullptr;
}

gxSprite* GetSprite(const std::string& name)
{
    gxResourceLibrary* lib = Library();
    return lib ? lib->FindSprite(name.c_str()) : nullptr;
}

gxAnimation* GetAnimation(const std::string& name)
{
    gxResourceLibrary* lib = Library();
    return lib ? lib->FindAnimation(name.c_str()) : nullptr;
}

// The references the scripts took with "GetTexture" and have not given back,
// by texture, for the manager they came from. A script gives back only what
// it took: a second "ReleaseTexture" of one texture must not take the
// reference an animation or a scene object holds.
struct ScriptTextures {
    std::weak_ptr<void> manager;
    std::map<gxTexture, int> held;
};
// A single static record serves the current manager only. Two weak_ptrs share an owner exactly
// when neither is owner_before the other. When the manager was destroyed and made again, the old
// counts are dropped, since their handles belonged to the old cache and must not be given back to
// the new one.
std::map<gxTexture, int>& ScriptHeldTextures(GameManager* manager)
{
    static ScriptTextures textures;
    std::weak_ptr<void> life = manager->GetLifeToken();
    if (textures.manager.owner_before(life) || life.owner_before(textures.manager)) {
        textures.manager = life;
        textures.held.clear();
    }
    return textures.held;
}

// The handle reaches Lua as a number. A 0 (no texture) is not recorded as held.
double LuaGetTexture(const std::string& name)
{
    GameManager* manager = GameManager::Instance();
    gxTexture texture = manager->GetTexture(name);
    if (texture) ++ScriptHeldTextures(manager)[texture];
    return texture;
}
void LuaReleaseTexture(double handle)
{
    // The negated test also turns away NaN. Only values from 1 to 4294967295 reach the conversion
    // to gxTexture; anything else is ignored without a warning.
    if (!(handle >= 1 && handle <= 4294967295.0)) return;
    GameManager* manager = GameManager::Instance();
    std::map<gxTexture, int>& held = ScriptHeldTextures(manager);
    auto it = held.find(gxTexture(handle));
    // A handle the scripts never took, or already gave back as often as they took it, is only
    // warned about; the cache's count is left alone.
    if (it == held.end()) {
        ScriptLogWarning("ReleaseTexture: texture " + std::to_string(gxTexture(handle)) +
                         " is not held by the scripts; nothing is released");
        return;
    }
    // The handle is copied first because erasing the entry would leave it behind an invalid
    // iterator.
    const gxTexture texture = it->first;
    // The count is kept per texture: after two GetTexture calls and one ReleaseTexture, the entry
    // stays at 1 and the scripts may give back once more.
    if (--it->second == 0) held.erase(it);
    manager->ReleaseTexture(texture);
}

float GetMousePosX()
{
    return GetMousePosition().x;
}
float GetMousePosY()
{
    return GetMousePosition().y;
}

// Without an engine object the lower bound is returned, not a random value.
float GetRandomFloat(float min, float max)
{
    gxEngineRef engine;
    return engine ? engine->Random_Real(min, max) : min;
}

std::string GetString(const std::string& key)
{
    return StringManager::Instance()->GetString(key);
}

void Log(const std::string& text)
{
    HtmlLog::Instance().Info("Lua: " + text);
}
void LogInt(int value)
{
    HtmlLog::Instance().Info("Lua: " + std::to_string(value));
}
void LogFloat(float value)
{
    std::ostringstream out;
    out << value;
    HtmlLog::Instance().Info("Lua: " + out.str());
}

CEngine* LuaGetEngine()
{
    return GetEngine();
}
void SetCursorSprite(CEngine& engine, const std::string& name)
{
    engine.SetCursorSpriteName(name);
}
GameManager* GetGameManager()
{
    return GameManager::Instance();
}

// The screen's own entity manager is preferred and the current one is the fallback; with neither,
// or a null screen, nothing is pushed.
void SetFocusTo(CEntity* screen)
{
    if (!screen) return;
    EntityManager* manager = screen->GetManager();
    if (!manager) manager = EntityManager::GetCurrent();
    if (manager) manager->PushScreen(screen);
}

StringList LuaExplodeString(const std::string& delimiters, const std::string& text)
{
    return ExplodeString(delimiters, text);
}

// The next letter, digit, Backspace or Escape typed in this frame (others
// are passed over), 0 when none is left: a script reads until 0, so a fast
// typist's characters are all taken.
int GetChar()
{
    gxEngineRef engine;
    if (!engine) return 0;
    // Each character read is taken from the engine's queue, including the ones passed over. For
    // typed "a!b", successive calls give 'a', then 'b' (the '!' is dropped), then 0.
    while (int c = engine->Input_NextChar()) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || c == 8 || c == 27) return c;
    }
    return 0;
}

// A reference is taken only to read the image size and is given back at once. A texture no one
// else holds is therefore loaded and freed again on each call.
gxVector GetAnimationParametr(const std::string& name)
{
    GameManager* gm = GameManager::Instance();
    gxTexture texture = gm->GetTexture(name);
    float w = 0, h = 0;
    GetTextureImageSize(texture, &w, &h);
    gm->ReleaseTexture(texture);
    return gxVector(w, h);
}

void PlaySound(const std::string& name)
{
    if (AudioManager* a = Audio()) a->PlaySound(name, false);
}
void StopSound(const std::string& name)
{
    if (AudioManager* a = Audio()) a->StopSound(name);
}
void PlayMusic(const std::string& name, bool fade)
{
    if (AudioManager* a = Audio()) a->PlayMusic(name, fade);
}
// Stops the first track of the name at once; the manager's record of the
// current music stays.
void TerminateMusic(const std::string& name)
{
    // Only the track found first under the name is stopped; a missing audio manager or track
    // leaves nothing to do.
    AudioManager* a = Audio();
    CMusicTrack* track = a ? a->FindMusic(name) : nullptr;
    if (!track) return;
    // Fading is turned off first so the stop takes effect now rather than over a fade. The track
    // is then marked inactive and stopping, and its stream, if any, is stopped and reset.
    track->SetFade(false);
    track->SetActive(false);
    track->SetStopping(true);
    if (audio::Stream* s = track->GetStream()) {
        s->stop();
        s->reset();
    }
}
void StopMusic(const std::string& name, bool fade)
{
    // Only the fading stop goes through the audio manager's StopMusic; the immediate one acts on
    // the track directly.
    if (!fade) {
        TerminateMusic(name);
        return;
    }
    if (AudioManager* a = Audio()) a->StopMusic(name, true);
}

float VectorLength(const gxVector& v)
{
    return v.Length();
}

} // namespace

void RegisterGameLuaApi()
{
    // The flag is set only once a Lua state exists, so a call made before the script manager has
    // its state can be repeated later. It is set before binding, so a registration that throws is
    // not tried again.
    static bool done = false;
    if (done) return;
    lua_State* L = GetScriptManager().GetLuaState();
    if (!L) return;
    done = true;
    // Scripts may have run: no finalizer of theirs may run while binding.
    ScriptLimits::CollectorPause pause(L);
    using namespace luabind;
    // A luabind failure is reported as a script error and not rethrown, so making the game manager
    // goes on without the API.
    try {
        // One module call binds the global functions and then the classes. GameAnimation and
        // SpriteEntity are listed after the bases they derive from (gxAnimation and CEntity),
        // which must already be known to luabind.
        module(
            L)[def("GetSprite", &GetSprite), def("Timer", &DelayScriptFunctionCall),
               def("TimerDoString", &DelayScriptDoString), def("GTimerDoString", &DelayGlobalScriptDoString),
               def("CreateAnimationByPath", &CreateGameAnimationByPath), def("CreateAnimation", &CreateGameAnimation),
               def("GetAnimation", &GetAnimation), def("GetTexture", &LuaGetTexture),
               def("ReleaseTexture", &LuaReleaseTexture), def("GetMousePos", &GetMousePosition),
               def("SetMousePos", &SetMousePosition), def("GetMousePosX", &GetMousePosX),
               def("GetMousePosY", &GetMousePosY), def("GetRandomFloat", &GetRandomFloat), def("GetString", &GetString),
               def("Log", &Log), def("LogInt", &LogInt), def("LogFloat", &LogFloat), def("GetEngine", &LuaGetEngine),
               def("GetGameManager", &GetGameManager), def("SetFocusTo", &SetFocusTo), def("load_screen", &LoadScreen),
               def("ExplodeString", &LuaExplodeString), def("GetChar", &GetChar),
               def("GetAnimationParametr", &GetAnimationParametr), def("PlaySound", &PlaySound),
               def("StopSound", &StopSound), def("PlayMusic", &PlayMusic), def("StopMusic", &StopMusic),
               def("TerminateMusic", &TerminateMusic), def("LoadSound", &LoadSound), def("LoadMusic", &LoadMusic),

               class_<GameAnimation, gxAnimation>("GameAnimation"),
               class_<StringList>("vector_string")
                   .def(constructor<>())
                   .def("push_back", &StringListPush)
                   .def("get", &StringListGet)
                   .def("size", &StringListSize)
                   .def("empty", &StringListEmpty)
                   .def("erase", &StringListErase),
               class_<PlayerList>("vector_players")
                   .def(constructor<>())
                   .def("get", &PlayerList::get)
                   .def("size", &PlayerList::size),
               class_<CEngine>("Engine").def("SetCursor", &SetCursorSprite),
               class_<gxVector>("Vector")
                   .def(constructor<>())
                   .def(constructor<float, float>())
                   .def("Length", &VectorLength)
                   .def_readwrite("x", &gxVector::x)
                   .def_readwrite("y", &gxVector::y)
                   .def(-self)
                   .def(self + other<const gxVector&>())
                   .def(self - other<const gxVector&>())
                   .def(self / float())
                   .def(self * float())
                   .def(self == other<const gxVector&>()),
               class_<gxRect>("Rect")
                   .def(constructor<>())
                   .def_readwrite("x1", &gxRect::x1)
                   .def_readwrite("y1", &gxRect::y1)
                   .def_readwrite("x2", &gxRect::x2)
                   .def_readwrite("y2", &gxRect::y2),
               class_<CSpriteEntity, CEntity, LuaEntityRef<CSpriteEntity>>("SpriteEntity"),
               class_<GameManager>("GameManager")
                   .def("GetCurrPlayer", &GameManager::GetCurrPlayer)
                   .def("GetProfilesCount", &GameManager::GetProfilesCount)
                   .def("GetPlayers", &GetPlayers)
                   .def("AddPlayer", &GameManager::AddPlayer)
                   .def("GetPlayer", &GameManager::GetPlayer)
                   .def("GetPlayerIndex", &GameManager::GetPlayerIndex)
                   .def("SetCurrPlayer", &GameManager::SetCurrPlayer)
                   .def("DeletePlayer", &GameManager::DeletePlayer)
                   .def("GetCurrentScreen", &GameManager::GetCurrentScreen)
                   .def("GetTimer", &GameManager::GetTimer)
                   .def("SavePlayers", &GameManager::SavePlayers)
                   .def("GetSaveProblem", &GetSaveProblem)
                   .def_readwrite("last_players_load_result_", &GameManager::last_players_load_result_)];
        // Called after the SpriteEntity class exists; the fallback is set up for the class
        // registered just above.
        AddLuaEntityFallbackFor<CSpriteEntity>();
    } catch (const std::exception& e) {
        GetScriptManager().ReportErrorText(std::string("the game's Lua API failed to register: ") + e.what());
    }
}
