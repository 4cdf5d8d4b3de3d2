#include "src/Extended/ParticleSystemEntity.h"

#include "engine/gxEmitter.h"
#include "engine/gxSprite.h"
#include "framework/EntityManager.h"

using KelmFramework::CEntity;
using KelmFramework::EntityManager;

ParticleSystemEntity::ParticleSystemEntity() = default;

// The emitter goes before the sprite it draws with.
ParticleSystemEntity::~ParticleSystemEntity()
{
    m_emitter.reset();
}

void ParticleSystemEntity::Load(const std::string& fileName, const gxSprite* sprite)
{
    m_emitter.reset();
    m_sprite.reset(sprite ? new gxSprite(*sprite) : nullptr);
    // A file that cannot be read gives an emitter that emits nothing (the
    // emitter logs it).
    m_emitter.reset(new gxEmitter(fileName.c_str(), m_sprite.get()));
    m_emission = m_emitter->GetSettings().emission;
}

void ParticleSystemEntity::SetGeneration(bool on)
{
    if (m_emitter) m_emitter->GetSettings().emission = on ? m_emission : 0;
}

void ParticleSystemEntity::Update(float dt)
{
    if (!m_emitter) return;
    if (!m_started) {
        // The first update only starts it, so the first particles appear one
        // update after the entity came alive.
        m_started = true;
        m_emitter->Halt(false);
        m_emitter->Start();
        return;
    }
    if (IsVisible()) m_emitter->Advance(dt);
}

void ParticleSystemEntity::Render()
{
    if (!m_emitter) return;
    const CEntity* parent = GetParent();
    const float opacity = parent ? parent->GetScrOpacity() * GetOpacity() : GetOpacity();
    m_emitter->Place(GetScrX(), GetScrY(), false);
    if (m_emitter->GetParticlesAlive() == 0) return;
    if (m_affectedByParentOpacity) m_emitter->DrawFaded(opacity);
    else m_emitter->Draw();
}

ParticleSystemEntity* CreateParticleSystemEntity(const std::string& fileName, const gxSprite* sprite)
{
    auto* entity = new ParticleSystemEntity();
    if (EntityManager* manager = entity->GetManager()) manager->AddEntity(entity);
    entity->Load(fileName, sprite);
    return entity;
}
