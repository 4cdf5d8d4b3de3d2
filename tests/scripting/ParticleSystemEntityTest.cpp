/*
 * Tests a particle-system entity that reads its emitter file from the fixture's fake file store,
 * hangs below a parent entity in the manager and is driven either by whole frames or by direct
 * Update calls. The fixture registers the sparks file and a sprite, and Make builds the parent and
 * the child. Each test then checks one thing: start-up timing, switching generation off and on,
 * freezing under a hidden parent, parent opacity, moving the emission point, and the Lua bindings
 * with bad input.
 */
#include "ScriptingFixture.h"

#include "engine/gxEmitter.h"
#include "engine/gxSprite.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "support/ParticleFiles.h"

#include <memory>

using KelmFramework::CEntity;

namespace {

class ParticleSystemEntityTest : public ScriptingFixture {
protected:
    ParticleSystemEntityTest()
    {
        // Served from memory, so CreateParticleSystemEntity needs no disk; the generation test
        // expects this file's emission rate of 50.
        fake.files["sparks.psi"] = ktest::SteadySparksPsi();
        sprite.reset(new gxSprite(0, 0, 0, 4, 4));
    }
    // The manager is reset in the destructor body, so its entities are destroyed before the sprite
    // member is.
    ~ParticleSystemEntityTest() override { manager.reset(); }

    // A parent with a particle system below it, both owned by the manager.
    ParticleSystemEntity* Make()
    {
        parent = new CEntity;
        manager->AddEntity(parent);
        ParticleSystemEntity* p = CreateParticleSystemEntity("sparks.psi", sprite.get());
        // Attaching makes the entity follow the parent's visibility, opacity and position, which
        // the later tests change one at a time.
        p->AttachTo(parent);
        return p;
    }
    int Alive(ParticleSystemEntity* p) { return p->GetParticleSystem()->GetParticlesAlive(); }

    std::unique_ptr<gxSprite> sprite;
    CEntity* parent = nullptr;
};

TEST_F(ParticleSystemEntityTest, NoParticlesBeforeTheSecondUpdate)
{
    ParticleSystemEntity* p = Make();
    EXPECT_EQ(0, Alive(p));
    Frame(); // admission only
    EXPECT_FALSE(p->IsStarted());
    Frame(); // first update: started, not advanced
    EXPECT_TRUE(p->IsStarted());
    EXPECT_EQ(0, Alive(p));
    // Particles first appear on the third frame, one update after the system has started.
    Frame();
    EXPECT_GT(Alive(p), 0);

    // The caller's sprite may go at once: the entity draws with its own copy.
    sprite.reset();
    // Drawing after the caller's sprite is gone must still emit quads to the fake renderer.
    p->Render();
    EXPECT_FALSE(fake.quads.empty());
}

TEST_F(ParticleSystemEntityTest, GenerationOffAndOnRestoresTheFileRate)
{
    ParticleSystemEntity* p = Make();
    // Switching generation off sets the emission setting to 0 rather than pausing the system.
    p->SetGeneration(false);
    EXPECT_EQ(0, p->GetParticleSystem()->GetSettings().emission);
    // The first Update only starts the system, as the first test shows, so the 1.0 s step is the
    // one that would emit.
    p->Update(0.1f);
    p->Update(1.0f);
    EXPECT_EQ(0, Alive(p));
    p->SetGeneration(true);
    // Switching generation back on restores 50, the rate read from sparks.psi.
    EXPECT_EQ(50, p->GetParticleSystem()->GetSettings().emission);
    p->Update(1.0f);
    const int alive = Alive(p);
    EXPECT_GT(alive, 0);
    p->SetGeneration(false);
    p->Update(0.1f);
    EXPECT_EQ(alive, Alive(p)) << "particles alive keep living";
}

TEST_F(ParticleSystemEntityTest, HiddenParentFreezesTheParticles)
{
    ParticleSystemEntity* p = Make();
    p->Update(0.1f);
    p->Update(0.5f);
    const gxParticle before = p->GetParticleSystem()->GetParticle(0);
    const int alive = Alive(p);
    // While the parent is hidden, Update leaves the particle count, positions and ages untouched.
    parent->Hide();
    p->Update(0.5f);
    EXPECT_EQ(alive, Alive(p));
    EXPECT_EQ(before.y, p->GetParticleSystem()->GetParticle(0).y);
    EXPECT_EQ(before.age, p->GetParticleSystem()->GetParticle(0).age);
    parent->Show();
    p->Update(0.5f);
    EXPECT_GT(p->GetParticleSystem()->GetParticle(0).age, before.age);
}

TEST_F(ParticleSystemEntityTest, ParentOpacityFadesOnlyWhenAsked)
{
    ParticleSystemEntity* p = Make();
    p->Update(0.1f);
    p->Update(0.5f);
    parent->SetOpacity(0);
    struct Case {
        bool affected;
        uint32_t alpha;
    };
    // With the flag off, the top colour byte stays 0xFF; with it on, the parent's opacity of 0
    // drives it to 0x00.
    for (const Case& c : {Case{false, 0xFF}, Case{true, 0x00}}) {
        p->AffectedByParentOpacity(c.affected);
        fake.quads.clear();
        p->Render();
        ASSERT_FALSE(fake.quads.empty());
        EXPECT_EQ(c.alpha, fake.quads[0].v[0].col >> 24) << c.affected;
    }
}

TEST_F(ParticleSystemEntityTest, MovingTheEntityMovesOnlyTheEmissionPoint)
{
    ParticleSystemEntity* p = Make();
    p->Update(0.1f);
    p->Render();
    p->Update(0.2f);
    const float x0 = p->GetParticleSystem()->GetParticle(0).x;
    parent->SetX(300);
    // The emission point read just below must already carry the parent's new x after this Render,
    // while particle 0 keeps its x.
    p->Render();
    float ex = 0;
    p->GetParticleSystem()->GetPosition(&ex, nullptr);
    EXPECT_FLOAT_EQ(300, ex);
    EXPECT_FLOAT_EQ(x0, p->GetParticleSystem()->GetParticle(0).x);
}

TEST_F(ParticleSystemEntityTest, LuaApiAndBadInput)
{
    // A nil sprite, a bare constructor and a missing file must each produce an entity without any
    // script error report.
    Run("p = CreateParticleSystemEntity('sparks.psi', nil) p:SetGeneration(false) p:SetGeneration(true) "
        "p:AffectedByParentOpacity(true) "
        "q = ParticleSystemEntity() q:SetGeneration(true) "
        "r = CreateParticleSystemEntity('missing.psi', nil)");
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports[0]);
    // Three frames admit, start and advance all three entities, and neither updating nor rendering
    // them may report an error.
    for (int i = 0; i < 3; ++i) {
        Frame();
        manager->Render();
    }
    EXPECT_TRUE(reports.empty());
}

} // namespace
