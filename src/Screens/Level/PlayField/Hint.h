// The hint effect: four particle emitters fly from the phone's side of the
// screen to a point and circle it for a few seconds, with the sound "hint".
// The play field owns one as its child and decides where it points.
#pragma once

#include "framework/Entity.h"
#include "framework/EntityRef.h"

#include <vector>

class CAutoRegisterAnimationEffector;
class CGameObject;
class CSoundEntity;
class ParticleSystemEntity;

class Hint : public KelmFramework::CEntity {
public:
    static constexpr float kShowTime = 4.0f;
    static constexpr float kFlightTime = 1.0f;
    static constexpr float kRadius = 60.0f;
    // Where every hint starts its flight: the phone's side of the screen.
    static constexpr float kStartX = 100.0f;
    static constexpr float kStartY = 464.0f;
    static constexpr const char* kParticleFile = "data/ParticleSystem/HintNew.psi";
    static constexpr const char* kParticleSprite = "HintNewParticle";
    static constexpr const char* kSound = "hint";

    // Paused and added to the entity manager, with its sound entity.
    Hint();
    ~Hint() override;

    void Update(float dt) override;

    using CEntity::Show;
    // Shows the hint at the screen point (x, y) with the depth z; replaces
    // the emitters of an earlier hint and restarts its time.
    void Show(float x, float y, float z);
    // At the object's screen position, with the Z the script's "GetHintZ" gives.
    void ShowOnObject(CGameObject* object);
    // Ends the current hint at once: the emitters go; the entity stays shown.
    void HideHint();

    float GetTimeLeft() const { return m_timeLeft; }
    // The live emitters of the current hint.
    std::vector<ParticleSystemEntity*> GetEmitters() const;
    CSoundEntity* GetSound() const;

private:
    void DestroyEmitters();

    float m_timeLeft = 0;
    std::vector<KelmFramework::TEntityRef<ParticleSystemEntity>> m_emitters;
    KelmFramework::TEntityRef<CSoundEntity> m_sound;
    KelmFramework::TEntityRef<CAutoRegisterAnimationEffector> m_flight;
};
