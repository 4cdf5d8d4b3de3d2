/*
 * Implements a scene object drawn from its own copy of an animation. Its opacity is mirrored into
 * an optional particle system, which it holds by a checkable reference and destroys along with
 * itself. Each update advances the animation; for a zone system it also moves the system to a
 * random point of the frame and starts or halts the emitter by the object's opacity. HitTest
 * answers at pixel level from the texture's alpha under the point. InstallGameObjectFactory makes
 * scene creation produce these objects.
 */
#include "src/Screens/Level/PlayField/GameObject.h"

#include "engine/GX.h"
#include "engine/TextureAlpha.h"
#include "engine/gxAnimation.h"
#include "engine/gxEmitter.h"
#include "engine/gxResourceLibrary.h"
#include "framework/EntityManager.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Scripting/ScriptLog.h"

#include <algorithm>
#include <cmath>

using namespace KelmFramework;

// NaN fails both comparisons and becomes 0.
static float Clamp01(float v)
{
    return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f);
}

CGameObject::CGameObject(const std::string& name, const gxAnimation* animation, float x, float y, float z, float angle,
                         float scaleX, float scaleY)
{
    SetName(name);
    // The copy shares the texture's keeper, whatever class the source is.
    if (animation) m_animation.reset(new gxAnimation(*animation));
    if (m_animation) {
        // The starting opacity comes from the colour's alpha byte, passed through
        // SetObjectOpacity's clamp; the animation plays only when its speed is positive. Without
        // an animation the object starts transparent.
        SetObjectOpacity(float(m_animation->GetColor() >> 24));
        if (m_animation->GetSpeed() > 0.0f) m_animation->Play();
    } else {
        SetObjectOpacity(0.0f);
    }
    // The fields are written directly, so the position and scale changes are announced by hand.
    CEntity::m_x = x;
    CEntity::m_y = y;
    OnPositionChanged();
    CEntity::SetZ(z);
    m_angle = angle;
    m_scaleX = scaleX;
    OnScaleChanged();
    m_scaleY = scaleY;
    OnScaleChanged();
}

// The particle system goes with the object, wherever it is attached.
CGameObject::~CGameObject()
{
    if (ParticleSystemEntity* system = m_particleSystem.GetAlive()) system->Destroy();
}

ParticleSystemEntity* CGameObject::GetParticleSystem() const
{
    return m_particleSystem.GetAlive();
}

// The particle placement below runs only for a zone system that is alive and has an animation.
void CGameObject::Update(float dt)
{
    if (m_animation) m_animation->Advance(dt);
    ParticleSystemEntity* system = m_particleSystem.GetAlive();
    if (!m_zone || !system || !m_animation) return;

    // Sits 0.1 in front of the object. With a frame width of 100 and a hot-spot x of 20, the
    // offset is drawn from [-20, 80], scaled by the screen scale.
    system->SetZ(GetScrPosZ() + 0.1f);
    system->SetScrXY(GetScrX(), GetScrY());
    system->OnPositionChanged();
    float hotX = 0, hotY = 0;
    m_animation->GetHotSpot(&hotX, &hotY);
    const float w = m_animation->GetWidth(), h = m_animation->GetHeight();
    gxEngineRef engine;
    if (engine) {
        // The x draw comes first so a fixed seed gives a fixed point.
        const float dx = engine->Random_Real(-hotX, w - hotX) * GetScrScaleX();
        const float dy = engine->Random_Real(-hotY, h - hotY) * GetScrScaleY();
        system->SetScrXY(system->GetScrX() + dx, system->GetScrY() + dy);
    }
    if (gxEmitter* emitter = system->GetParticleSystem()) {
        // The object's own opacity decides this, not its screen opacity.
        if (GetOpacity() != 0.0f) emitter->Start();
        else emitter->Halt(true);
    }
}

// The tint's alpha is scaled by the screen opacity (alpha 200 at 0.5 gives 100) and capped at 255.
// The stored colour is put back after drawing. Clipping is applied and restored even when nothing
// is drawn.
void CGameObject::Render()
{
    if (!m_animation) return;
    ApplyClipping();
    const float a = GetScrOpacity();
    if (a > 0.0f) {
        const uint32_t c = m_animation->GetColor();
        const uint32_t alpha = uint32_t(a * float(c >> 24));
        m_animation->SetTint((c & 0x00FFFFFFu) | ((alpha > 255u ? 255u : alpha) << 24));
        m_animation->DrawTransformed(GetScrX(), GetScrY(), GetScrAngle(), GetScrScaleX(), GetScrScaleY());
        m_animation->SetTint(c);
    }
    RestoreClipping();
}

void CGameObject::SetObjectOpacity(float opacity)
{
    CEntity::SetOpacity(Clamp01(opacity));
    // The particle system gets the unclamped value.
    if (ParticleSystemEntity* system = m_particleSystem.GetAlive()) system->SetOpacity(opacity);
}

void CGameObject::SetMaxOpacity(float value)
{
    m_maxOpacity = Clamp01(value);
}

// The system must not be null; the previous system is not reset here.
void CGameObject::AttachParticleSystem(ParticleSystemEntity* system, bool zone)
{
    if (gxEmitter* emitter = system->GetParticleSystem()) emitter->Start();
    system->SetZ(0.001f);
    m_particleSystem = TEntityRef<ParticleSystemEntity>(system);
    m_zone = zone;
}

// Replaces any earlier system. The new one is attached beside the object, to its parent, and is
// placed in screen coordinates by Update. A missing sprite is only logged; the system is loaded
// with a null sprite.
void CGameObject::AddParticleSystem(const std::string& fileName, const std::string& spriteName, bool zone)
{
    ResetParticleSystem();
    gxResourceLibrary* library = GetManager() ? GetManager()->GetResourceLibrary() : nullptr;
    const gxSprite* sprite = library ? library->FindSprite(spriteName.c_str()) : nullptr;
    if (!sprite) ScriptLogWarning("Object \"" + GetName() + "\": no sprite named \"" + spriteName + "\"");
    auto* system = new ParticleSystemEntity();
    system->Load(fileName, sprite);
    if (GetParent()) system->AttachTo(GetParent());
    EntityManager* manager = GetManager() ? GetManager() : EntityManager::GetCurrent();
    if (manager) manager->AddEntity(system);
    AttachParticleSystem(system, zone);
}

// Unlike AddParticleSystem, the system is attached to the object itself and is never a zone.
void CGameObject::AddParticleSystemWithSprite(const std::string& fileName, const gxSprite* sprite)
{
    ResetParticleSystem();
    auto* system = new ParticleSystemEntity();
    system->Load(fileName, sprite);
    system->AttachTo(this);
    EntityManager* manager = GetManager() ? GetManager() : EntityManager::GetCurrent();
    if (manager) manager->AddEntity(system);
    AttachParticleSystem(system, false);
}

// The system is halted, hidden and taken out of rendering before it is destroyed.
void CGameObject::ResetParticleSystem()
{
    if (ParticleSystemEntity* system = m_particleSystem.GetAlive()) {
        if (gxEmitter* emitter = system->GetParticleSystem()) emitter->Halt(true);
        system->SetVisible(false);
        system->UpdateRenderMembership();
        system->Stop();
        system->Destroy();
    }
    m_particleSystem.Reset();
    m_zone = false;
}

void CGameObject::DestroyChildren()
{
    // Copied: detaching changes the list.
    const std::vector<CEntity*> children = GetChildren();
    for (CEntity* child : children) {
        child->Destroy();
        child->Detach();
    }
}

// Maps the point into frame pixels: subtract the screen position, rotate by the negative angle,
// divide by the scale and add the hot spot. An object at (100, 100) with scale 2 and hot spot (10,
// 10) maps the point (120, 110) to (20, 15). A zero scale always misses.
bool CGameObject::HitTest(float x, float y) const
{
    if (!m_animation) return false;
    const float sx = GetScrScaleX(), sy = GetScrScaleY();
    if (!(sx != 0.0f) || !(sy != 0.0f)) return false;
    float vx = x - GetScrX(), vy = y - GetScrY();
    const float angle = -GetScrAngle();
    const float c = std::cos(angle), s = std::sin(angle);
    float rx = vx * c - vy * s, ry = vx * s + vy * c;
    rx /= sx;
    ry /= sy;
    float hotX = 0, hotY = 0;
    m_animation->GetHotSpot(&hotX, &hotY);
    rx += hotX;
    ry += hotY;
    const float w = m_animation->GetWidth(), h = m_animation->GetHeight();
    // Written so that NaN fails every test.
    if (!(rx >= 0.0f && rx < w && ry >= 0.0f && ry < h)) return false;

    // The texel drawn under the point. The current frame's place in the
    // picture comes from its corner texture coordinates (the texture
    // rectangle stays at the first frame). A mirrored picture has swapped
    // corners: the smaller coordinates are still the frame's top-left, and
    // the frame is read mirrored, so the pixels the player sees decide.
    const gxPrimQuad& quad = m_animation->GetQuad();
    // Back in pixels the division may leave a whole number a hair too small.
    auto pixel = [](float t) {
        // Snaps values within 0.001 of a whole number, so 63.9999 becomes 64.
        const float whole = std::round(t);
        return std::fabs(t - whole) < 1e-3f ? whole : t;
    };
    const float tx = pixel(std::min(quad.v[0].tx, quad.v[1].tx) * m_animation->GetTextureWidth());
    const float ty = pixel(std::min(quad.v[0].ty, quad.v[3].ty) * m_animation->GetTextureHeight());
    const bool mirrorX = quad.v[1].tx < quad.v[0].tx, mirrorY = quad.v[3].ty < quad.v[0].ty;
    // Mirrored, the column is counted from the far edge: with w = 32 and rx = 5.3 it is 26.
    const float col = mirrorX ? std::ceil(w) - 1.0f - std::floor(rx) : rx;
    const float row = mirrorY ? std::ceil(h) - 1.0f - std::floor(ry) : ry;
    const float px = tx + col, py = ty + row;
    const gxTexture texture = m_animation->GetTexture();
    gxEngineRef engine;
    if (!engine || !texture) return false;
    const int texW = engine->Texture_Width(texture), texH = engine->Texture_Height(texture);
    if (!(px >= 0.0f && px < float(texW) && py >= 0.0f && py < float(texH))) return false;
    // Any non-zero alpha counts as a hit.
    return Texture_AlphaAt(engine.get(), texture, int(px), int(py)) > 0;
}

void InstallGameObjectFactory()
{
    // A missing animation is logged and no object is made. The constructor copies the animation,
    // so the one passed in is freed when the lambda returns.
    SetSceneObjectFactory([](const std::string& name, std::unique_ptr<gxAnimation> animation, float x, float y, float z,
                             float angle, float scaleX, float scaleY) -> CEntity* {
        if (!animation) {
            ScriptLogError("CreateObject \"" + name + "\": no animation");
            return nullptr;
        }
        return new CGameObject(name, animation.get(), x, y, z, angle, scaleX, scaleY);
    });
}
