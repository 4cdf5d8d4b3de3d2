/*
 * Tests three rendering helpers against the fake engine: CPointer's reference counting over
 * CRefCounter objects, CRenderClipper's conversion of a float clip rectangle to ints and its
 * enabled state, and CRenderContext's wrapping frame stamp and its default instance.
 */
#include "support/FakeGX.h"

#include "framework/RefCounter.h"
#include "framework/RenderClipper.h"
#include "framework/RenderContext.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace KelmFramework;

namespace {

struct Counted : CRefCounter {
    // Counted bumps an outside counter when destroyed, so deletions can be counted without
    // touching the object after it is gone.
    explicit Counted(int* deletionsTo) : deletions(deletionsTo) {}
    ~Counted() override { ++*deletions; }
    int* deletions;
};

TEST(CountedPointer, DeletesOnlyWhenTheLastReferenceGoes)
{
    int deletions = 0;
    auto* obj = new Counted(&deletions);
    // A fresh object holds no references until a CPointer takes it.
    EXPECT_EQ(obj->GetRefCount(), 0);
    {
        CPointer<Counted> a(obj);
        CPointer<Counted> b(a);
        CPointer<Counted> c;
        c = b;
        EXPECT_EQ(obj->GetRefCount(), 3);
        b.Reset();
        c = nullptr;
        // b's Reset and c's assignment of null each drop one reference, leaving only a's.
        EXPECT_EQ(obj->GetRefCount(), 1);
        c = a; // self-consistent re-assignment
        c = c;
        EXPECT_EQ(obj->GetRefCount(), 2);
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);

    // Decrementing by hand never deletes.
    auto* loose = new Counted(&deletions);
    loose->IncRef();
    loose->DecRef();
    EXPECT_EQ(deletions, 1);
    CPointer<Counted> holder(loose);
    CPointer<Counted> moved(std::move(holder));
    EXPECT_FALSE(holder);
    EXPECT_EQ(loose->GetRefCount(), 1);
    // Assigning a new object drops loose from 1 reference to 0 and deletes it.
    moved = new Counted(&deletions); // releases loose
    EXPECT_EQ(deletions, 2);
    moved.Reset();
    EXPECT_EQ(deletions, 3);
    CPointer<Counted> empty;
    empty.Reset();
}

TEST(RenderClipper, ClipsByTruncationOnlyWhileEnabled)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    fake.clipX = fake.clipY = fake.clipW = fake.clipH = -1;
    CRenderClipper clip;
    clip.ApplyClipping();
    EXPECT_EQ(fake.clipW, -1); // disabled: no engine call

    clip.SetClippingRect(10.7f, 20.2f, 100.9f, 50.5f);
    clip.ApplyClipping();
    // Each value is truncated toward zero: 10.7 gives 10, and below, -3.9 gives -3.
    EXPECT_EQ(fake.clipX, 10);
    EXPECT_EQ(fake.clipY, 20);
    EXPECT_EQ(fake.clipW, 100);
    EXPECT_EQ(fake.clipH, 50);
    clip.RestoreClipping();
    // RestoreClipping sets the engine's clip width to 0.
    EXPECT_EQ(fake.clipW, 0);
    clip.SetClippingRect(-3.9f, 1e30f, NAN, -1e30f);
    clip.ApplyClipping();
    EXPECT_EQ(fake.clipX, -3);
    // Out-of-range values saturate at INT_MAX and INT_MIN, and NaN becomes 0.
    EXPECT_EQ(fake.clipY, INT_MAX);
    EXPECT_EQ(fake.clipW, 0);
    EXPECT_EQ(fake.clipH, INT_MIN);

    clip.ResetClippingRect();
    fake.clipW = -1;
    clip.ApplyClipping();
    clip.RestoreClipping();
    // After ResetClippingRect, neither Apply nor Restore reaches the engine.
    EXPECT_EQ(fake.clipW, -1);
    clip.SetClippingRect(1, 2, 3, 4);
    EXPECT_TRUE(clip.IsClippingEnabled());

    CRenderClipper off;
    clip.AssignClippingRect(&off);
    // Assigning from a disabled clipper copies its disabled state as well.
    EXPECT_FALSE(clip.IsClippingEnabled());
    off.SetClippingRect(5, 6, 7, 8);
    clip.AssignClippingRect(&off);
    float x, y, w, h;
    clip.GetClippingRect(&x, &y, &w, &h);
    EXPECT_TRUE(clip.IsClippingEnabled());
    // 5 + 6 + 7 + 8 = 26, so all four values were copied.
    EXPECT_EQ(x + y + w + h, 26);
    EXPECT_EQ(fake.releases, 3); // each engine call gave it back
}

TEST(RenderContext, TheStampRunsFromOneToAThousand)
{
    CRenderContext ctx;
    EXPECT_EQ(ctx.GetFrameStamp(), 0);
    for (int i = 0; i < 1000; ++i) ctx.NextFrame();
    EXPECT_EQ(ctx.GetFrameStamp(), 1000);
    ctx.NextFrame();
    // The stamp wraps from 1000 to 1, not to 0; 0 is only its value before the first frame.
    EXPECT_EQ(ctx.GetFrameStamp(), 1);

    EXPECT_EQ(CRenderContext::GetDefault(), nullptr);
    CRenderContext* def = CRenderContext::CreateDefault();
    EXPECT_EQ(CRenderContext::GetDefault(), def);
    // CreateDefault returns the existing instance instead of making a second one.
    EXPECT_EQ(CRenderContext::CreateDefault(), def);
    CRenderContext::DestroyDefault();
    EXPECT_EQ(CRenderContext::GetDefault(), nullptr);
}

} // namespace
