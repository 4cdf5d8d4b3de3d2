// One drawable object of a scene (a findable object, a tool, a coin, a piece
// of scenery): an animation drawn at the entity's screen position, angle,
// scale and opacity, optionally clipped, optionally carrying one particle
// system, either as its child or spread over its whole frame ("zone").
#pragma once

#include "framework/EntityRef.h"
#include "framework/RenderClipper.h"
#include "src/Extended/AutoRegisterEntity.h"

#include <memory>
#include <string>

class gxAnimation;
class gxSprite;
class ParticleSystemEntity;

class CGameObject : public CAutoRegisterEntity, public KelmFramework::CRenderClipper {
public:
    // The object draws its own copy of the animation (the caller keeps
    // theirs); the copy keeps the texture loaded as the original does.
    // Angle in radians. A null animation gives an object that draws nothing.
    CGameObject(const std::string& name, const gxAnimation* animation, float x, float y, float z, float angle,
                float scaleX, float scaleY);
    ~CGameObject() override;

    void Update(float dt) override;
    void Render() override;
    // Own opacity clamped to [0, 1]; the particle system gets the value as given.
    virtual void SetObjectOpacity(float opacity);

    gxAnimation& GetAnimation() { return *m_animation; }
    gxAnimation* GetAnimationPtr() { return m_animation.get(); }
    // Shared with a script that asks for it: its reference stays usable
    // after the object is deleted.
    std::shared_ptr<gxAnimation> ShareAnimation() const { return m_animation; }
    // Null when none is attached or it is gone.
    ParticleSystemEntity* GetParticleSystem() const;
    bool IsZone() const { return m_zone; }

    // A particle system drawn with the named sprite of the resource library,
    // attached to the object's parent; in zone mode it wanders over the
    // object's frame.
    void AddParticleSystem(const std::string& fileName, const std::string& spriteName, bool zone);
    // A particle system attached to the object itself (moves, pauses and
    // dies with it).
    void AddParticleSystemWithSprite(const std::string& fileName, const gxSprite* sprite);
    void ResetParticleSystem();
    void DestroyChildren();

    float GetMaxOpacity() const { return m_maxOpacity; }
    void SetMaxOpacity(float value);

    // The object's own pixel under the screen point (x, y) is not fully
    // transparent. Reads one texel of the texture's CPU copy.
    bool HitTest(float x, float y) const;

private:
    void AttachParticleSystem(ParticleSystemEntity* system, bool zone);

    std::shared_ptr<gxAnimation> m_animation;
    float m_maxOpacity = 1.0f;
    KelmFramework::TEntityRef<ParticleSystemEntity> m_particleSystem;
    bool m_zone = false;
};

// Installs CGameObject as the kind of object CScreenEx::CreateObject makes.
void InstallGameObjectFactory();
