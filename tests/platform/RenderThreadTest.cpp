/*
 * Wraps a recording device in platform::ThreadedDevice and checks, from the record, the order in
 * which calls arrive, the thread they run on and that thread's signal mask. NotingDevice appends
 * one text per call to a shared Log and notes the id of the calling thread. The tests compare that
 * list with the expected sequence once the ThreadedDevice is gone. Calls that answer (Info,
 * ReadTexture, ReadBackBuffer) show that everything queued before them has already run. The Log
 * has to outlive the device, because the device's destructor still writes into it.
 */
#include "platform/RenderThread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Notes each call it gets, with the thread it came on.
struct Log {
    // Calls are kept in the order they arrive; a threads set of size one proves that every call
    // came on the same thread.
    std::vector<std::string> calls;
    std::set<std::thread::id> threads;
    // Each flag starts at the opposite of what the first test expects, so that test passes only if
    // Init really ran and overwrote both.
    bool termBlocked = false, segvBlocked = true;
    bool ended = false;
};

// Every override goes through Note, so each boolean override answers true; a false answer seen by
// a caller must therefore come from the wrapper.
class NotingDevice final : public platform::IGraphicsDevice {
public:
    explicit NotingDevice(Log& log) : m_log(log) {}
    // Notes "end" last, which is why "end" closes the expected list and why this thread is counted
    // in threads too.
    ~NotingDevice() override
    {
        Note("end");
        m_log.ended = true;
    }

    // Passing a null set to pthread_sigmask only reads the calling thread's mask, so this records
    // whether SIGTERM and SIGSEGV are blocked on the thread that runs Init.
    bool Init(int w, int h, platform::SurfaceFormat, bool, std::string*) override
    {
        sigset_t set;
        pthread_sigmask(SIG_BLOCK, nullptr, &set);
        m_log.termBlocked = sigismember(&set, SIGTERM) == 1;
        m_log.segvBlocked = sigismember(&set, SIGSEGV) == 1;
        return Note("init " + std::to_string(w) + "x" + std::to_string(h));
    }
    void Shutdown() override { Note("shutdown"); }
    platform::DeviceInfo Info() override
    {
        Note("info");
        platform::DeviceInfo info;
        info.textureUnits = 8;
        return info;
    }
    void ResetState() override { Note("reset"); }
    void SetSwapInterval(int i) override { Note("interval " + std::to_string(i)); }
    bool ResizeBackBuffer(int w, int h) override
    {
        return Note("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    // Answers 100 + width, so a texture 4 wide becomes handle 104; a null pixel pointer is noted
    // as 0.
    platform::DeviceTexture CreateTexture(int w, int, platform::SurfaceFormat, const uint32_t* pixels, bool) override
    {
        Note("texture " + std::to_string(pixels ? pixels[0] : 0));
        return platform::DeviceTexture(100 + w);
    }
    bool UpdateTexture(platform::DeviceTexture t, int, int, int, int, const uint32_t* pixels, int) override
    {
        return Note("update " + std::to_string(t) + " " + std::to_string(pixels[0]));
    }
    // Answers with the number of calls made before it.
    bool ReadTexture(platform::DeviceTexture t, uint32_t* out) override
    {
        out[0] = uint32_t(m_log.calls.size());
        return Note("read " + std::to_string(t));
    }
    void DeleteTexture(platform::DeviceTexture t) override { Note("delete " + std::to_string(t)); }
    // Always hands out target 9 with image texture 7.
    platform::DeviceTarget CreateTarget(int, int, platform::SurfaceFormat, bool, platform::DeviceTexture* t) override
    {
        Note("target");
        *t = 7;
        return 9;
    }
    void DeleteTarget(platform::DeviceTarget t) override { Note("delete target " + std::to_string(t)); }
    bool SetTarget(platform::DeviceTarget t) override { return Note("set target " + std::to_string(t)); }
    void SetViewport(int x, int y, int w, int h) override
    {
        Note("viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
             std::to_string(h));
    }
    void SetTransform(const float m[16]) override { Note("transform " + std::to_string(int(m[15]))); }
    void SetTexture2Transform(float su, float, float, float ov) override
    {
        Note("transform2 " + std::to_string(int(su)) + " " + std::to_string(int(ov)));
    }
    void SetBlend(const platform::BlendState& b) override { Note("blend " + std::to_string(int(b.dst))); }
    void SetTexture(int stage, platform::DeviceTexture t) override
    {
        Note("bind " + std::to_string(stage) + " " + std::to_string(t));
    }
    // The two flags are printed without a space, so (true, false) is noted as "10".
    void SetSampler(bool smooth, bool clamp) override
    {
        Note("sampler " + std::to_string(smooth) + std::to_string(clamp));
    }
    void Clear(uint32_t argb, bool depth) override
    {
        Note("clear " + std::to_string(argb) + " " + std::to_string(depth));
    }
    // Prints count times int(type) x values, which the expected list shows are 3 per triangle and
    // 2 per line, so a 2-triangle draw lists 6 vertices.
    void Draw(platform::PrimType type, const platform::DeviceVertex* v, int count) override
    {
        std::string s = "draw " + std::to_string(int(type)) + "x" + std::to_string(count) + ":";
        for (int i = 0; i < count * int(type); ++i) s += " " + std::to_string(int(v[i].x));
        Note(s);
    }
    void Present() override { Note("present"); }
    bool ReadBackBuffer(uint32_t* out) override
    {
        out[0] = 0xABCD;
        return Note("readback");
    }

private:
    // Returns true so the boolean overrides can return its result directly.
    bool Note(const std::string& s)
    {
        m_log.calls.push_back(s);
        m_log.threads.insert(std::this_thread::get_id());
        return true;
    }
    Log& m_log;
};

// Only x varies, since Draw notes nothing but x.
platform::DeviceVertex At(float x)
{
    return platform::DeviceVertex{x, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0};
}

} // namespace

// Everything reaches the device in the order it was asked, on one thread of
// its own that takes no process signals; draws carry copies of their
// vertices; a call that answers sees all asked before it; the device ends on
// that thread too.
TEST(RenderThread, HandsTheWorkOverInOrderToAThreadOfItsOwn)
{
    // Declared outside the inner scope so the device's destructor, run when dev ends, still has a
    // live Log to write "end" into.
    Log log;
    {
        platform::ThreadedDevice dev(new NotingDevice(log), nullptr);
        std::string error;
        ASSERT_TRUE(dev.Init(64, 48, platform::SurfaceFormat::XRGB, false, &error));
        EXPECT_EQ(dev.Info().textureUnits, 8);
        const uint32_t pixel = 55;
        const platform::DeviceTexture tex = dev.CreateTexture(4, 4, platform::SurfaceFormat::ARGB, &pixel, false);
        // 104 = 100 + the width of 4.
        EXPECT_EQ(tex, 104u);
        dev.SetSwapInterval(1);
        dev.ResetState();
        dev.SetViewport(1, 2, 30, 40);
        float m[16] = {};
        m[15] = 3;
        dev.SetTransform(m);
        // The expected list holds "transform 3", so the matrix was taken when SetTransform was
        // called, not when the render thread got to it.
        m[15] = 4; // the device must see the matrix as it was when set
        dev.SetTexture2Transform(2, 1, 1, 5);
        dev.SetBlend(platform::BlendState());
        dev.SetTexture(0, tex);
        dev.SetSampler(true, false);
        dev.Clear(0xFF000000u, true);
        std::vector<platform::DeviceVertex> tri = {At(1), At(2), At(3), At(4), At(5), At(6)};
        dev.Draw(platform::PrimType::Triangles, tri.data(), 2);
        // The first draw is still noted as "1 2 3 4 5 6", so it carried a copy; the next draw
        // already sees 99.
        tri[0] = At(99);
        // This draw has no entry in the expected list at all.
        dev.Draw(platform::PrimType::Lines, tri.data(), 0); // nothing to draw
        dev.Present();
        // A frame in flight while the next one is built.
        dev.Draw(platform::PrimType::Lines, tri.data(), 1);
        uint32_t seen = 0;
        ASSERT_TRUE(dev.ReadTexture(tex, &seen));
        // 15 = the entries from "init 64x48" through "draw 2x1: 99 2"; the zero-count draw adds
        // none.
        EXPECT_EQ(seen, 15u); // every call before the read
        const uint32_t update = 66;
        EXPECT_TRUE(dev.UpdateTexture(tex, 0, 0, 1, 1, &update, 1));
        dev.DeleteTexture(tex);
        EXPECT_TRUE(dev.ResizeBackBuffer(80, 60));
        uint32_t back = 0;
        EXPECT_TRUE(dev.ReadBackBuffer(&back));
        EXPECT_EQ(back, 0xABCDu);
        dev.Present();
        dev.Shutdown();
    }
    const std::vector<std::string> want = {"init 64x48",
                                           "info",
                                           "texture 55",
                                           "interval 1",
                                           "reset",
                                           "viewport 1 2 30 40",
                                           "transform 3",
                                           "transform2 2 5",
                                           "blend 6",
                                           "bind 0 104",
                                           "sampler 10",
                                           "clear 4278190080 1",
                                           "draw 3x2: 1 2 3 4 5 6",
                                           "present",
                                           "draw 2x1: 99 2",
                                           "read 104",
                                           "update 104 66",
                                           "delete 104",
                                           "resize 80x60",
                                           "readback",
                                           "present",
                                           "shutdown",
                                           "end"};
    EXPECT_EQ(log.calls, want);
    // One thread that is not the test's own means every call, the destructor included, ran on a
    // single separate thread.
    ASSERT_EQ(log.threads.size(), 1u);
    EXPECT_NE(*log.threads.begin(), std::this_thread::get_id());
    EXPECT_TRUE(log.ended);
    // That thread blocks SIGTERM but leaves SIGSEGV unblocked.
    EXPECT_TRUE(log.termBlocked);
    EXPECT_FALSE(log.segvBlocked);
}

// Many frames with answering calls among them, for the thread checker.
TEST(RenderThread, ManyFramesWithReadsBetween)
{
    Log log;
    {
        platform::ThreadedDevice dev(new NotingDevice(log), nullptr);
        ASSERT_TRUE(dev.Init(8, 8, platform::SurfaceFormat::XRGB, false, nullptr));
        const platform::DeviceVertex quad[4] = {At(1), At(2), At(3), At(4)};
        for (int frame = 0; frame < 2000; ++frame) {
            for (int i = 0; i < 5; ++i) dev.Draw(platform::PrimType::Quads, quad, 1);
            if (frame % 7 == 0) {
                uint32_t seen = 0;
                ASSERT_TRUE(dev.ReadTexture(1, &seen));
                // The read has been noted before it answers, so the log holds exactly one more
                // entry than the count it returned.
                ASSERT_EQ(seen + 1, uint32_t(log.calls.size()));
            }
            dev.Present();
        }
    }
    // 1 init + 2000 frames × (5 draws + 1 present) + 286 reads (frames 0, 7, …, 1995, which is
    // (2000+6)/7) + 1 "end" = 12288; no Shutdown is called here.
    EXPECT_EQ(log.calls.size(), 1u + 2000 * 6 + (2000 + 6) / 7 + 1);
}

// Whether a target can be set is known without asking the render thread.
TEST(RenderThread, TargetsAreAnsweredAtOnce)
{
    // Log is declared before dev, so it is destroyed after dev.
    Log log;
    platform::ThreadedDevice dev(new NotingDevice(log), nullptr);
    // NotingDevice::SetTarget always answers true, so each false answer in this test comes from
    // the wrapper's own knowledge of which targets exist: none before Init, and 0 only after it.
    EXPECT_FALSE(dev.SetTarget(0)) << "not made yet";
    ASSERT_TRUE(dev.Init(8, 8, platform::SurfaceFormat::XRGB, false, nullptr));
    EXPECT_TRUE(dev.SetTarget(0));
    // 9 is the handle CreateTarget will hand out; it is refused until that target is made.
    EXPECT_FALSE(dev.SetTarget(9));
    platform::DeviceTexture image = 0;
    const platform::DeviceTarget target = dev.CreateTarget(4, 4, platform::SurfaceFormat::ARGB, false, &image);
    EXPECT_EQ(image, 7u);
    EXPECT_TRUE(dev.SetTarget(target));
    dev.DeleteTarget(target);
    EXPECT_FALSE(dev.SetTarget(target));
    dev.Shutdown();
    // After Shutdown even the target 0 is refused.
    EXPECT_FALSE(dev.SetTarget(0));
}
