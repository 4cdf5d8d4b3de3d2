/*
 * Runs the level's bottom panel as a screen. The constructor runs the panel script and calls
 * "PanelOnSceneLoad", makes sure the current player's game state holds a coin count, and then
 * builds the coin text and four looping particle emitters for the notes. The coin count lives as
 * text in that game state: GetCoins parses it, SetCoins writes it, and UpdateCoins shows it, so
 * every write needs an UpdateCoins to be seen. FlyMoneyInPortal turns each stored coin into a
 * play-field object and uses timers to fly them one second apart, taking one off the count as each
 * one lands. Frames, focus and button presses go on to the Lua functions named "Panel…"; while the
 * play field holds a tool, input stays off and hover sounds are silent.
 */
#include "src/Screens/Level/Panel/Panel.h"

#include "engine/gxAnimation.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/AnimationEffector.h"
#include "framework/AudioManager.h"
#include "framework/EntityManager.h"
#include "framework/SpriteEntity.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/SoundEntity.h"
#include "src/Extended/TextEntity.h"
#include "src/Extended/Timer/EntityCall.h"
#include "src/Screens/Level/FlightKeys.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <algorithm>
#include <climits>
#include <sstream>

using namespace KelmFramework;

namespace {

// Null when there is no GameManager or no current player. Every coin method then reads 0 or does
// nothing.
CGameState* CurrentState()
{
    if (!GameManager::Exists()) return nullptr;
    Player* player = GameManager::Instance()->GetCurrPlayer();
    return player ? player->GetGameState() : nullptr;
}

// Silent when there is no GameManager or audio manager.
void PlayPanelSound(const char* name)
{
    if (!GameManager::Exists()) return;
    if (AudioManager* audio = GameManager::Instance()->GetAudioManager()) audio->PlaySound(name, false);
}

// Uses the entity's own manager, falling back to the current one. Callers still check for null.
EntityManager* ManagerOf(CEntity* entity)
{
    return entity->GetManager() ? entity->GetManager() : EntityManager::GetCurrent();
}

// An emitter's file and start point, the channel it sweeps, the two ends of the sweep, and one
// full back-and-forth in seconds.
struct NotesEmitter {
    const char* file;
    float x, y;
    int channel;
    float from, to, period;
};
// Each emitter sweeps one side of the rectangle (40, 547)-(197, 704), so its
// particles come from a whole line.
const NotesEmitter kNotes[] = {
    {"data/ParticleSystem/notes_left.psi", 40, 550, CAnimationEffector::CHANNEL_Y, 550, 703, 0.1f},
    {"data/ParticleSystem/notes_up.psi", 40, 547, CAnimationEffector::CHANNEL_X, 40, 197, 0.2f},
    {"data/ParticleSystem/notes_right.psi", 197, 550, CAnimationEffector::CHANNEL_Y, 550, 703, 0.1f},
    {"data/ParticleSystem/notes_down.psi", 40, 704, CAnimationEffector::CHANNEL_X, 40, 197, 0.2f},
};

} // namespace

// The script runs before any child exists, so "PanelOnSceneLoad" sees a panel without coin text or
// notes.
Panel::Panel(IPanelLevel* level) : CScreenEx(std::string()), m_level(level)
{
    CScriptManager& sm = GetScriptManager();
    CScriptManager::StartupScope startup(sm);
    sm.DoFile(kScript);
    sm.CallFunctionWithPanel("PanelOnSceneLoad", this);

    if (CGameState* state = CurrentState()) {
        // SetCoins writes nothing unless this state already exists, so without this entry coins
        // could never be stored. An existing count is left as it is.
        if (!state->HasState(kCoinsState)) state->AddState(kCoinsState, "0");
    } else {
        ScriptLogWarning("The panel has no current player: coins read 0 and are not kept");
    }

    // The text is held by a checked reference, so UpdateCoins does nothing once the text is
    // destroyed.
    auto* text = new CTextEntity();
    m_coinText = text;
    text->AttachTo(this);
    text->SetFont("Default");
    text->SetScrXY(kCoinTextX, kCoinTextY);
    text->SetFontScale(0.6f);
    text->SetTracking(-12.0f);
    text->SetZ(800.0f);
    if (EntityManager* manager = ManagerOf(this)) manager->AddEntity(text);
    UpdateCoins();

    // The slots follow kNotes row by row: left, up, right, down.
    TEntityRef<ParticleSystemEntity>* slots[] = {&m_notesLeft, &m_notesUp, &m_notesRight, &m_notesDown};
    for (size_t i = 0; i < 4; ++i) {
        const NotesEmitter& n = kNotes[i];
        ParticleSystemEntity* emitter = CreateNotesEmitter(n.x, n.y, n.file);
        *slots[i] = emitter;
        auto* sweep = new CAutoRegisterAnimationEffector;
        sweep->AttachTo(emitter);
        // The keys at 0, half the period and the full period run from, to, from. For the left
        // emitter, y is 550 at 0 s, 703 at 0.05 s and 550 again at 0.1 s, and then it loops.
        sweep->SetKey(n.channel, 0.0f, n.from);
        sweep->SetKey(n.channel, n.period * 0.5f, n.to);
        sweep->SetKey(n.channel, n.period, n.from);
        sweep->SetMode(CAnimationEffector::MODE_LOOP);
        sweep->Play();
        // The emitters start invisible. ShowNotes fades them in.
        emitter->SetOpacity(0.0f);
    }
}

Panel::~Panel() = default;

// Null when m_level gives no level or the level has no play field.
ILevelPlayField* Panel::Field() const
{
    IPanelLevel* level = m_level.Get();
    return level ? level->GetPanelField() : nullptr;
}

CGameObject* Panel::HeldTool() const
{
    ILevelPlayField* field = Field();
    return field ? field->GetTool() : nullptr;
}

ParticleSystemEntity* Panel::CreateNotesEmitter(float x, float y, const std::string& file)
{
    EntityManager* manager = ManagerOf(this);
    gxResourceLibrary* library = manager ? manager->GetResourceLibrary() : nullptr;
    // If the manager, library or sprite is missing, the emitter is loaded with a null sprite.
    const gxSprite* sprite = library ? library->FindSprite("NotesParticle") : nullptr;
    auto* emitter = new ParticleSystemEntity;
    emitter->Load(file, sprite);
    emitter->SetZ(100.0f);
    emitter->SetLayer(16.0f);
    emitter->SetScrXY(x, y);
    // The panel's own opacity also scales the notes.
    emitter->AffectedByParentOpacity(true);
    emitter->AttachTo(this);
    if (manager) manager->AddEntity(emitter);
    return emitter;
}

CTextEntity* Panel::GetCoinText() const
{
    return m_coinText.GetAlive();
}

std::vector<ParticleSystemEntity*> Panel::GetNotes() const
{
    // Always four entries, in slot order, with null for each emitter that is gone. Callers skip
    // the nulls.
    return {m_notesLeft.GetAlive(), m_notesUp.GetAlive(), m_notesRight.GetAlive(), m_notesDown.GetAlive()};
}

void Panel::FadeNotes(float to)
{
    for (ParticleSystemEntity* emitter : GetNotes()) {
        if (!emitter) continue;
        // A fade still running would fight the new one every frame.
        for (CEntity* child : emitter->GetChildren())
            if (child->GetName() == "notes fade") child->Destroy();
        auto* fade = new CAutoRegisterAnimationEffector;
        fade->SetName("notes fade");
        fade->AttachTo(emitter);
        // The fade runs over 1 s from the current opacity, so a Show that cuts into a Hide starts
        // from where the notes are.
        fade->SetKey(CAnimationEffector::CHANNEL_OPACITY, 0.0f, emitter->GetScrOpacity());
        fade->SetKey(CAnimationEffector::CHANNEL_OPACITY, 1.0f, to);
        fade->Play();
    }
}

void Panel::ShowNotes()
{
    FadeNotes(1.0f);
}

void Panel::HideNotes()
{
    FadeNotes(0.0f);
}

// ---- coins ----

unsigned Panel::GetCoins() const
{
    CGameState* state = CurrentState();
    CGameStateRecord* record = state ? state->GetState(kCoinsState) : nullptr;
    if (!record || record->GetSize() == 0) return 0;
    const std::string text = record->Get(0);
    std::istringstream in(text);
    long long value = 0;
    if (!(in >> value)) {
        ScriptLogWarning("Coins: \"" + text + "\" is not a number; read as 0");
        return 0;
    }
    if (value < 0) return 0;
    return unsigned(std::min<long long>(value, INT_MAX));
}

// A negative count is stored as 0. Nothing happens without a current state or a coin state. The
// text is not refreshed; UpdateCoins does that.
void Panel::SetCoins(int coins)
{
    CGameState* state = CurrentState();
    if (!state || !state->HasState(kCoinsState)) return;
    state->SetState(kCoinsState, std::to_string(std::max(coins, 0)));
}

void Panel::UpdateCoins()
{
    if (CTextEntity* text = m_coinText.GetAlive()) text->SetText(std::to_string(GetCoins()));
}

// Never takes the count below zero.
void Panel::DecrementCoins()
{
    unsigned coins = GetCoins();
    if (coins > 0) SetCoins(int(coins) - 1);
}

namespace {

// The coins of `level` the state notes as counted: 0 for another level's
// note, one that cannot be read, or none (the files earlier versions wrote).
unsigned LevelCoinsCounted(CGameState& state, const std::string& level)
{
    // The note is one value, "<count> <level>", and the level is the rest of the line, so it may
    // hold spaces. For example, "3 level_05" asked for "level_05" gives 3, while "3level_05" fails
    // the space check and gives 0.
    CGameStateRecord* record = state.GetState(Panel::kLevelCoinsState);
    if (!record || record->GetSize() != 1) return 0;
    std::istringstream in(record->Get(0));
    long long counted = 0;
    std::string noted;
    if (!(in >> counted) || in.get() != ' ' || !std::getline(in, noted) || noted != level || counted < 0) return 0;
    return unsigned(std::min<long long>(counted, INT_MAX));
}

} // namespace

void Panel::CountLevelCoin(const std::string& level, unsigned found)
{
    CGameState* state = CurrentState();
    if (!state) return;
    // A coin is added only when found goes past the noted count, so replaying a level to the same
    // count adds nothing. With a note of "3 L", found 3 changes nothing, and found 6 writes "6 L"
    // but still adds just one coin.
    if (found <= LevelCoinsCounted(*state, level)) return;
    // The note and the count change together, so whatever save comes next
    // writes both.
    const std::string note = std::to_string(found) + " " + level;
    CGameStateRecord* record = state->GetState(kLevelCoinsState);
    if (record && record->GetSize() == 1) state->SetState(kLevelCoinsState, note);
    else {
        // SetState is used only on a one-value record. Any other record is removed and added
        // fresh, so a single value remains.
        if (record) state->RemoveState(kLevelCoinsState);
        state->AddState(kLevelCoinsState, note);
    }
    SetCoins(int(GetCoins()) + 1);
}

void Panel::ForgetLevelCoins()
{
    CGameState* state = CurrentState();
    // With the note gone, the next CountLevelCoin counts from 0 for any level.
    if (state && state->HasState(kLevelCoinsState)) state->RemoveState(kLevelCoinsState);
}

void Panel::FlyMoneyInPortal(const std::string& coinAnimationPath, float x, float y)
{
    ILevelPlayField* field = Field();
    unsigned count = GetCoins();
    // With no stored coins it returns quietly, before it checks for a play field.
    if (count == 0) return;
    if (!field) {
        ScriptLogError("FlyMoneyInPortal: the level has no play field");
        return;
    }
    std::vector<TEntityRef<CGameObject>> coins;
    // Makes one object per stored coin, named "coin0", "coin1" and so on, at 20 px up and left of
    // the coin text. It stops at the first failed animation or object, so fewer coins may fly than
    // are counted.
    for (unsigned i = 0; i < count; ++i) {
        std::unique_ptr<gxAnimation> animation =
            GetScriptManager().CallObjectFunctionWithString<gxAnimation>("CreateAnimationByPath", coinAnimationPath);
        if (!animation) {
            ScriptLogError("FlyMoneyInPortal: no coin animation from \"" + coinAnimationPath + "\"");
            break;
        }
        CGameObject* coin = field->CreateObject("coin" + std::to_string(i), animation.get(), kCoinTextX - 20.0f,
                                                kCoinTextY - 20.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        if (!coin) {
            ScriptLogError("FlyMoneyInPortal: the coin could not be made");
            break;
        }
        // Kept as checked references, so the second loop skips a coin destroyed in the meantime.
        coins.push_back(coin);
    }

    IPanelLevel* level = m_level.Get();
    CEntity* phone = level ? level->GetPanelPhone() : nullptr;
    // Places the coins just above the phone's layer.
    float layer = (phone ? phone->GetLayer() : 0.0f) + 0.01f;
    Timer& timer = GetTimer();
    for (size_t j = 0; j < coins.size(); ++j) {
        CGameObject* coin = coins[j].GetAlive();
        if (!coin) continue;
        // Coin j starts at t = 1 + j. For coin 0, the tail starts at 0.5 s, and the coin is hidden
        // until 1.9 s, fully shown at 2.0 s, held until 3.0 s and gone by 3.1 s. Each later coin
        // runs one second behind the one before.
        float t = 1.0f + float(j);
        // The coin's own opacity, read before the effector sets it to 0, is the level it shows at.
        float a = coin->GetOpacity();
        auto* effector = new CAnimationEffector;
        effector->AttachTo(coin);
        AddFlightScaleKeys(*effector, *coin, t);
        effector->SetKey(CAnimationEffector::CHANNEL_OPACITY, 0.0f, 0.0f);
        effector->SetKey(CAnimationEffector::CHANNEL_OPACITY, t + 0.9f, 0.0f);
        effector->SetKey(CAnimationEffector::CHANNEL_OPACITY, t + 1.0f, a);
        effector->SetKey(CAnimationEffector::CHANNEL_OPACITY, t + 2.0f, a);
        effector->SetKey(CAnimationEffector::CHANNEL_OPACITY, t + 2.1f, 0.0f);
        AddFlightCurve(*effector, coin->GetPosition(), gxVector(x, y), t + 1.0f);
        if (EntityManager* manager = ManagerOf(coin)) manager->AddEntity(effector);
        effector->Play();
        // Taken after the coin before was raised: each coin flies over the last.
        coin->SetZ((phone ? phone->GetZ() : 0.0f) + field->GetMaxObjectsZ());
        coin->SetLayer(layer);

        timer.Add(BindEntityCall(coin,
                                 [](CGameObject* c) {
                                     c->AddParticleSystem("data/ParticleSystem/FlyMoney.psi", "ZoneHighlightParticle",
                                                          true);
                                 }),
                  t - 0.5f, "coin tail");
        // Each landing takes one off the stored count, and the text follows 0.1 s later. With 3
        // coins the counter reads 2 at 2.1 s, 1 at 3.1 s and 0 at 4.1 s.
        timer.Add(BindEntityCall(this, [](Panel* p) { p->DecrementCoins(); }), t + 1.0f, "coin spent");
        timer.Add(BindEntityCall(this, [](Panel* p) { p->UpdateCoins(); }), t + 1.1f, "coin text");
        // The index is copied into the call so the two sounds alternate.
        int index = int(j);
        timer.Add(BindEntityCall(this, [index](Panel* p) { p->PlayMoneySound(index); }), t + 1.0f, "coin sound");
    }
}

void Panel::PlayMoneySound(int i)
{
    // Even indexes play the first sound and odd ones the second.
    auto* sound = new CSoundEntity(i % 2 == 0 ? "36_suck_money_1" : "36_suck_money_2",
                                   GameManager::Exists() ? GameManager::Instance()->GetAudioManager() : nullptr);
    sound->AttachTo(this);
    sound->Play(false);
    if (EntityManager* manager = ManagerOf(this)) manager->AddEntity(sound);
}

// ---- background ----

void Panel::SetBackground(const std::string& textureName)
{
    // Only one background is kept: the one before is destroyed first.
    if (CSpriteEntity* old = m_background.Get()) old->Destroy();
    auto* background = new CSpriteEntity;
    background->SetXY(0.0f, 0.0f);
    // Z -1 puts it below the coin text (800) and the notes (100).
    background->SetZ(-1.0f);
    background->SetSprite(textureName);
    // A hotspot at 0, 0 puts the sprite's top-left corner at the panel's origin.
    if (gxSprite* sprite = background->GetSprite()) sprite->SetHotSpot(0.0f, 0.0f);
    background->AttachTo(this);
    if (EntityManager* manager = ManagerOf(this)) manager->AddEntity(background);
    m_background = background;
}

// ---- frames, focus and buttons ----

void Panel::Update(float dt)
{
    CScreenEx::Update(dt);
    // The script's "PanelOnUpdate" runs after the base update, with the same dt.
    GetScriptManager().CallFunctionWithFloat("PanelOnUpdate", dt);
}

void Panel::OnGainFocus()
{
    CScreenEx::OnGainFocus();
    // This is refused while the play field holds a tool.
    AllowInput(true);
    if (ILevelPlayField* field = Field())
        if (CEntity* entity = field->GetEntity()) entity->OnGainFocus();
    GetScriptManager().CallFunction("PanelOnGainFocus");
}

void Panel::OnLostFocus()
{
    CScreenEx::OnLostFocus();
    ILevelPlayField* field = Field();
    // Losing focus drops any held tool, so input can be turned on again when focus returns.
    if (field && field->GetTool()) field->SetTool(nullptr);
    GetScriptManager().CallFunction("PanelOnLostFocus");
}

void Panel::AllowInput(bool allow)
{
    // Turning input on is refused while a tool is held. Turning it off always goes through.
    if (allow && HeldTool()) return;
    SetAllowInput(allow);
}

void Panel::ButtonPress(const std::string& name)
{
    ILevelPlayField* field = Field();
    // A held tool is hidden and released before the sound and the script call.
    if (CGameObject* tool = field ? field->GetTool() : nullptr) {
        tool->SetObjectOpacity(0.0f);
        field->SetTool(nullptr);
    }
    PlayPanelSound("OnButtonPress");
    GetScriptManager().CallFunctionWithString("PanelOnButtonPress", name);
}

void Panel::ButtonMouseEnter(const std::string&)
{
    // Hover is silent while a tool is held.
    if (!HeldTool()) PlayPanelSound("MouseOver");
}
