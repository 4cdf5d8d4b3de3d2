// An entity that carries one particle emitter: the emitter follows the
// entity's screen position, starts on the entity's first update, advances
// while the entity is shown (a hidden ancestor freezes its particles) and can
// fade with the parent chain's opacity.
#pragma once

#include "framework/Entity.h"

#include <memory>
#include <string>

class gxEmitter;
class gxSprite;

class ParticleSystemEntity : public KelmFramework::CEntity {
public:
    ParticleSystemEntity();
    ~ParticleSystemEntity() override;

    void Update(float dt) override;
    void Render() override;

    // Replaces the emitter with one read from the particle-system file. The
    // entity draws with its own copy of the sprite, so the caller's sprite may
    // go away at any time. The started flag is kept.
    virtual void Load(const std::string& fileName, const gxSprite* sprite);

    // Emission at the file's rate (true) or none (false); live particles stay.
    void SetGeneration(bool on);
    void AffectedByParentOpacity(bool affected) { m_affectedByParentOpacity = affected; }
    bool IsAffectedByParentOpacity() const { return m_affectedByParentOpacity; }
    bool IsStarted() const { return m_started; }
    gxEmitter* GetParticleSystem() const { return m_emitter.get(); }

private:
    std::unique_ptr<gxSprite> m_sprite;
    std::unique_ptr<gxEmitter> m_emitter;
    bool m_started = false;
    bool m_affectedByParentOpacity = false;
    int m_emission = 0; // the file's rate, for switching emission back on
};

// Makes one, hands it to the entity manager, then loads it.
ParticleSystemEntity* CreateParticleSystemEntity(const std::string& fileName, const gxSprite* sprite);
