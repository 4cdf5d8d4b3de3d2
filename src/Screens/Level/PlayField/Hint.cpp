/*
 * Runs the hint effect. The constructor pauses the entity and adds it and its sound to the entity
 * manager. Show plays the sound and replaces any earlier flight effector with one keyed from
 * (kStartX, kStartY) to the target over kFlightTime. It then rebuilds four emitters on a circle of
 * kRadius around the hint and starts the kShowTime countdown. Update counts down, halts the
 * emitters' particles once when time runs out, and keeps turning the emitters around the hint.
 * Sound, flight and emitters are held by entity refs, so a destroyed one reads as null rather than
 * dangling.
 */
#include "src/Screens/Level/PlayField/Hint.h"

#include "engine/gxEmitter.h"
#include "engine/gxResourceLibrary.h"
#include "framework/EntityManager.h"
#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/SoundEntity.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <cmath>

using namespace KelmFramework;

namespace {

constexpr float kPi = 3.1415927f;

EntityManager* ManagerOf(const CEntity* e)
{
    // The entity's own manager if it has one, else the current one; this can still be null, so
    // every caller checks before adding entities.
    return e->GetManager() ? e->GetManager() : EntityManager::GetCurrent();
}

} // namespace

Hint::Hint()
{
    SetName("Hint");
    // Starts paused; Show resumes it, so Update does nothing until the first hint.
    Stop();
    EntityManager* manager = ManagerOf(this);
    if (manager) manager->AddEntity(this);
    auto* sound = new CSoundEntity(kSound);
    sound->AttachTo(this);
    if (manager) manager->AddEntity(sound);
    m_sound = TEntityRef<CSoundEntity>(sound);
}

Hint::~Hint() = default;

CSoundEntity* Hint::GetSound() const
{
    return m_sound.GetAlive();
}

std::vector<ParticleSystemEntity*> Hint::GetEmitters() const
{
    std::vector<ParticleSystemEntity*> out;
    for (const auto& ref : m_emitters)
        if (ParticleSystemEntity* e = ref.GetAlive()) out.push_back(e);
    return out;
}

void Hint::DestroyEmitters()
{
    for (const auto& ref : m_emitters)
        if (ParticleSystemEntity* e = ref.GetAlive()) e->Destroy();
    // Clearing also drops refs whose emitters were already gone.
    m_emitters.clear();
}

void Hint::Show(float x, float y, float z)
{
    if (CSoundEntity* sound = m_sound.GetAlive()) sound->Play(false);

    // One flight at a time: an earlier one would fight the new one for the
    // position.
    if (CAutoRegisterAnimationEffector* old = m_flight.GetAlive()) old->Destroy();
    auto* flight = new CAutoRegisterAnimationEffector();
    flight->AttachTo(this);
    flight->SetKey(CAnimationEffector::CHANNEL_X, 0.0f, kStartX);
    flight->SetKey(CAnimationEffector::CHANNEL_X, kFlightTime, x);
    flight->SetKey(CAnimationEffector::CHANNEL_Y, 0.0f, kStartY);
    flight->SetKey(CAnimationEffector::CHANNEL_Y, kFlightTime, y);
    flight->Play();
    m_flight = TEntityRef<CAutoRegisterAnimationEffector>(flight);

    DestroyEmitters();
    EntityManager* manager = ManagerOf(this);
    gxResourceLibrary* library = manager ? manager->GetResourceLibrary() : nullptr;
    // With no manager, library or sprite, Load is given a null sprite.
    const gxSprite* sprite = library ? library->FindSprite(kParticleSprite) : nullptr;
    // A quarter turn apart: with kRadius 60 the emitters start at (60, 0), (0, 60), (-60, 0) and
    // (0, -60) relative to the hint.
    const float angles[] = {0.0f, kPi / 2, kPi, 3 * kPi / 2};
    for (float phi : angles) {
        auto* emitter = new ParticleSystemEntity();
        emitter->AttachTo(this);
        emitter->Load(kParticleFile, sprite);
        if (manager) manager->AddEntity(emitter);
        m_emitters.emplace_back(emitter);
        emitter->SetXY(kRadius * std::cos(phi), kRadius * std::sin(phi));
    }

    SetScrXY(x, y);
    SetZ(z);
    CEntity::Show();
    Resume();
    m_timeLeft = kShowTime;
}

void Hint::ShowOnObject(CGameObject* object)
{
    if (!object) return;
    // The script call comes first, and it can run any Lua.
    const float z = GetScriptManager().CallFloatFunctionWithObject("GetHintZ", object);
    // The script may have destroyed the object.
    if (!object->IsAlive()) return;
    Show(object->GetScrX(), object->GetScrY(), z);
}

void Hint::HideHint()
{
    // Zeroing the time, not letting it expire, keeps Update from halting emitters that are
    // destroyed next anyway.
    if (m_timeLeft > 0.0f) m_timeLeft = 0.0f;
    DestroyEmitters();
}

void Hint::Update(float dt)
{
    if (m_timeLeft > 0.0f) {
        m_timeLeft -= dt;
        // Fires on the one frame the time crosses zero; afterwards m_timeLeft is not above zero
        // and this branch is skipped.
        if (m_timeLeft <= 0.0f) {
            for (ParticleSystemEntity* e : GetEmitters())
                if (gxEmitter* emitter = e->GetParticleSystem()) emitter->Halt(true);
        }
    }
    // Half a turn per second around the hint.
    const float turn = dt * kPi;
    // A rotation by dt·π about the hint's origin; at dt = 0.5 the emitter at (60, 0) moves to
    // about (0, 60).
    const float c = std::cos(turn), s = std::sin(turn);
    // Halted emitters keep circling until the next Show or HideHint destroys them.
    for (ParticleSystemEntity* e : GetEmitters()) {
        const float x = e->GetX(), y = e->GetY();
        e->SetXY(x * c - y * s, x * s + y * c);
    }
}
