/*
 * Tests of the Lua bindings of entities: the order of the registrar table, which classes and
 * methods scripts can see, how script calls reach the C++ entity and its virtual overrides, which
 * classes refuse construction, and who owns entities made in Lua. Further tests cover script use
 * of destroyed entities, auto-registered entities joining the current screen, and timed calls to
 * entities that are gone. BindTestClasses adds three test classes to the script manager's Lua
 * state. Each fixture calls it, but a static guard lets its body run only once per process.
 */
#include "ScriptingFixture.h"

#include "src/Extended/AutoRegisterEntity.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Timer/EntityCall.h"

#include <cstring>

using KelmFramework::CEntity;
using KelmFramework::EntityManager;

namespace {

// Records which virtual operations a script reached.
class Overrides : public CEntity {
public:
    void Hide() override { calls += "hide "; }
    void Show() override { calls += "show "; }
    void Stop() override { calls += "stop "; }
    void Resume() override { calls += "go "; }
    std::string calls;
};

// Counts destructor runs of both test classes. The ownership test resets it to 0 before use.
int g_deletes = 0;
// An entity with a Lua-side constructor that adds itself to the manager, and
// one whose constructor does not.
class SelfAdding : public CEntity {
public:
    // Registers with the manager as it is constructed, unlike NotSelfAdding.
    SelfAdding() { GetManager()->AddEntity(this); }
    ~SelfAdding() override { ++g_deletes; }
};
class NotSelfAdding : public CEntity {
public:
    ~NotSelfAdding() override { ++g_deletes; }
};

void BindTestClasses()
{
    // The bindings go into the Lua state that GetScriptManager() returns at the first call only.
    static bool done = false;
    if (done) return;
    done = true;
    using namespace luabind;
    module(GetScriptManager().GetLuaState())
        [class_<Overrides, CEntity>("TestOverrides"),
         class_<SelfAdding, CEntity, LuaEntityRef<SelfAdding>>("TestSelfAdding").def(constructor<>()),
         class_<NotSelfAdding, CEntity, LuaEntityRef<NotSelfAdding>>("TestNotSelfAdding").def(constructor<>())];
}

class EntityApiTest : public ScriptingFixture {
protected:
    EntityApiTest() { BindTestClasses(); }
};

TEST_F(EntityApiTest, RegistrarsRunInTheirFixedOrder)
{
    // A program that hands over no table of its own gets this layer's.
    size_t count = 0;
    // Returns the table and writes its length into count.
    const LuaRegistrar* r = GetLuaRegistrars(&count);
    const char* expected[] = {"RegisterLuaConsole",
                              "RegisterLuaTimer",
                              "RegisterLuaAnimation",
                              "RegisterLuaEntity",
                              "RegisterLuaAnimEntity",
                              "RegisterLuaSprite",
                              "RegisterLuaCRenderClipper",
                              "RegisterLuaCompositionElement",
                              "RegisterLuaCompositionSequence",
                              "RegisterLuaTextEntity",
                              "RegisterLuaButtonEx",
                              "RegisterLuaAnimationEffector",
                              "RegisterLuaAutoRegAnimationEffector",
                              "RegisterLuaScreenEx",
                              "RegisterLuaParticleSystemEntity",
                              "RegisterLuaSoundEntity",
                              "RegisterLuaMusicEntity",
                              "RegisterLuaMouseHolder",
                              "RegisterLuaMovieEntity"};
    ASSERT_EQ(sizeof expected / sizeof expected[0], count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(expected[i], r[i].name) << i;
        EXPECT_NE(nullptr, r[i].function) << r[i].name;
    }
}

TEST_F(EntityApiTest, EveryRegisteredNameExistsWithItsType)
{
    const char* classes[] = {"Timer", "CEntity", "CAutoRegisterEntity", "ButtonListener", "CScreenEx", "CMouseHolder"};
    for (const char* c : classes) {
        // A luabind class is userdata, so its class_info name is stored. Any other value stores
        // its Lua type name, so a missing class gives "nil" and fails the comparison.
        Run(std::string("probe = type(") + c + ") == 'userdata' and class_info(" + c + ").name or type(" + c + ")");
        EXPECT_EQ(c, Global("probe"));
    }
    Run("probe = type(CreateAutoRegisterEntity)");
    EXPECT_EQ("function", Global("probe"));

    const char* methods =
        "Destroy SetX SetY SetXY SetScrXY SetScrX SetScrY SetScale GetScale GetScaleX GetScaleY GetX GetY GetScrX "
        "GetScrY GetScrPosZ GetPosition GetPos SetName GetName SetAngle GetAngle IsVisible SetVisible Hide IsHidden "
        "Show SetOpacity GetOpacity GetScrOpacity SetScaleX SetScaleY GetZ SetZ SetScrZ GetLayer SetLayer AttachTo "
        "Detach Go Stop IsPaused SetActive IsActive";
    // Every method name whose lookup on a fresh entity is not a function is appended to `missing`.
    // An empty string therefore means all of them exist.
    Run(std::string("local e = CreateAutoRegisterEntity() missing = '' for m in ('") + methods +
        "'):gmatch('%S+') do if type(e[m]) ~= 'function' then missing = missing .. m .. ' ' end end");
    EXPECT_EQ("", Global("missing"));
    // CScreenEx cannot be constructed from Lua, so its methods are read from class_info instead of
    // from an instance.
    Run("local s = class_info(CScreenEx).methods missing = '' "
        "for m in ('GetTimer ScreenDestroy ScreenHide ScreenShow Destroy Hide CreateObject RemoveObject DeleteObject "
        "GetObject HasObject ButtonPress SetAllowInput IsInputAllowed'):gmatch('%S+') do "
        "if type(s[m]) ~= 'function' then missing = missing .. m .. ' ' end end");
    EXPECT_EQ("", Global("missing"));
    EXPECT_TRUE(reports.empty()) << reports[0];
}

TEST_F(EntityApiTest, ScriptMethodsDriveTheEntity)
{
    // The opacity of 1.5 reads back as 1, so the binding's setter caps it.
    Run("e = CreateAutoRegisterEntity() e:SetXY(10, 20) e:SetName('box') e:SetOpacity(1.5) e:SetZ(3) "
        "e:SetScale(2) x, name, op, scale = e:GetX(), e:GetName(), e:GetOpacity(), e:GetScale()");
    EXPECT_EQ("10", Global("x"));
    EXPECT_EQ("box", Global("name"));
    EXPECT_EQ("1", Global("op"));
    EXPECT_EQ("2", Global("scale"));
    // The entity made in Lua waits in the manager's pending list, because no frame has run yet.
    ASSERT_EQ(1u, manager->GetPending().size());
    CEntity* e = manager->GetPending()[0];
    EXPECT_FLOAT_EQ(20, e->GetY());
    EXPECT_FLOAT_EQ(3, e->GetZ());
    // Screen X is the parent's 100 plus the entity's own 10, giving 110.
    Run("p = CreateAutoRegisterEntity() p:SetXY(100, 50) e:AttachTo(p) sx = e:GetScrX()");
    EXPECT_EQ("110", Global("sx"));
    // Clears the Lua globals so that scripts hold no references into the next test.
    Run("e = nil p = nil");
}

TEST_F(EntityApiTest, VirtualOperationsReachOverrides)
{
    auto* o = new Overrides;
    manager->AddEntity(o);
    sm().SetGlobal("o", o);
    // Go reaches Resume, recorded as "go", so these four calls exercise C++ virtual dispatch from
    // Lua.
    Run("o:Hide() o:Show() o:Go() o:Stop() o = nil");
    EXPECT_EQ("hide show go stop ", o->calls);
    EXPECT_TRUE(reports.empty());
}

TEST_F(EntityApiTest, ClassesWithoutConstructorsCannotBeCalled)
{
    Run("CEntity()");
    Run("CScreenEx('x')");
    // Each call is reported as a script error, and neither creates an entity.
    EXPECT_EQ(2u, reports.size());
    EXPECT_TRUE(manager->GetPending().empty());
}

TEST_F(EntityApiTest, LuaConstructedEntitiesStayProgramOwned)
{
    g_deletes = 0;
    int live = KelmFramework::LiveObjectCount;
    // Two collections are run, so any finalizer that could delete the entities has had the chance
    // to run.
    Run("local a = TestSelfAdding() local b = TestNotSelfAdding() a, b = nil, nil collectgarbage() collectgarbage()");
    EXPECT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ(0, g_deletes) << "Lua's collector must not delete entities";
    EXPECT_EQ(live + 2, KelmFramework::LiveObjectCount);
    // Both belong to the manager: deleted once each, when it goes.
    EXPECT_EQ(2u, manager->GetPending().size());
    // Admits the two pending entities before the manager is destroyed.
    Frame();
    manager.reset();
    EXPECT_EQ(2, g_deletes);
    EXPECT_EQ(live, KelmFramework::LiveObjectCount);
    // A fresh manager is put back for the fixture's own teardown.
    manager.reset(new EntityManager);
}

TEST_F(EntityApiTest, UsingADeletedEntityIsAScriptErrorNotACrash)
{
    Run("held = CreateAutoRegisterEntity() other = CreateAutoRegisterEntity()");
    Frame();
    CEntity* held = manager->GetEntities()[0];
    // Destroy only marks the entity. The following Frame deletes it.
    held->Destroy();
    Frame(); // deleted now
    // New entities may take the freed address.
    for (int i = 0; i < 16; ++i) manager->AddEntity(new CAutoRegisterEntity);
    Run("held:SetX(5)");
    Run("other:AttachTo(held)");
    Run("local n = held:GetName()");
    // Three reports, one for each call through `held`: as receiver, as argument, and from a local
    // assignment.
    ASSERT_EQ(3u, reports.size());
    for (auto& r : reports) {
        EXPECT_NE(std::string::npos, r.find("attempt to use a destroyed entity")) << r;
        // The report names the script line that made the call.
        EXPECT_EQ(0u, r.find("[string \"")) << r;
        EXPECT_NE(std::string::npos, r.find("\"]:1: ")) << r;
    }
    // The game goes on.
    Run("other:SetX(7) ox = other:GetX()");
    EXPECT_EQ("7", Global("ox"));
    EXPECT_EQ(3u, reports.size());
    Run("held = nil other = nil");
}

TEST_F(EntityApiTest, AMarkedButNotYetDeletedEntityIsStillUsable)
{
    // Until the next frame deletes it, a destroyed entity still takes calls: SetX(3) reads back as
    // 3.
    Run("held = CreateAutoRegisterEntity() held:Destroy() held:SetX(3) alive = held:GetX()");
    EXPECT_EQ("3", Global("alive"));
    EXPECT_TRUE(reports.empty());
    Run("held = nil");
}

TEST_F(EntityApiTest, AutoRegisterEntitiesJoinTheCurrentScreen)
{
    Run("root = CreateAutoRegisterEntity() rootParent = root:GetScrOpacity()");
    CEntity* root = manager->GetPending().back();
    // With no screen created yet, a new auto-registered entity gets no parent.
    EXPECT_EQ(nullptr, root->GetParent());
    auto* screen = new CScreenEx("menu");
    screen->SetOpacity(0.5f);
    screen->SetXY(100, 0);
    // The new screen becomes the current one. The child gets it as parent, so its screen opacity
    // is 0.5 and its screen X is 100 + 0.
    Run("child = CreateAutoRegisterEntity() op, sx = child:GetScrOpacity(), child:GetScrX()");
    CEntity* child = manager->GetPending().back();
    EXPECT_EQ(screen, child->GetParent());
    EXPECT_EQ("0.5", Global("op"));
    EXPECT_EQ("100", Global("sx"));
    screen->Hide();
    EXPECT_TRUE(child->IsHidden());
    Run("root = nil child = nil");
}

TEST_F(EntityApiTest, TimedCallsForAGoneEntityDoNothing)
{
    auto* e = new CAutoRegisterEntity;
    Timer timer;
    int ran = 0;
    // The call wrapped by BindEntityCall checks the entity before it runs the lambda.
    timer.Add(BindEntityCall(e, [&](CAutoRegisterEntity*) { ++ran; }), 1.0f);
    timer.Add(BindEntityCall(e, [&](CAutoRegisterEntity*) { ++ran; }), 0.0f);
    // Only the call queued with a 0-second delay is due at 0.5 s, so ran becomes 1.
    timer.Update(0.5f);
    EXPECT_EQ(1, ran);
    e->Destroy();
    Frame();
    // The four updates pass the 1-second call's time after the entity has been deleted, so it does
    // nothing and ran stays 1.
    for (int i = 0; i < 4; ++i) timer.Update(0.5f);
    EXPECT_EQ(1, ran);
}

} // namespace
