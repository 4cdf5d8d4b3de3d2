/*
 * Wraps another graphics device so that its calls run on a render thread of their own. The
 * engine's thread appends commands to m_recording. Hand swaps that frame into m_pending under
 * m_mutex. Loop, on the render thread, swaps it into m_working, runs Execute and clears it.
 * m_hasPending and m_busy together let only one frame be in flight, because Hand waits until both
 * are false. Calls that answer go through Run, which records a Job and waits for its frame to
 * finish, so all work recorded before it has run first. Target handles are mirrored in m_targets
 * so SetTarget can answer without waiting.
 */
#include "platform/RenderThread.h"

#include "platform/GLDevice.h"
#include "platform/MemoryDevice.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace platform {

namespace {

// The most vertices one draw may carry, as the device takes them.
constexpr int kMaxDrawVertices = 4000;

// Signals meant for the process (a quit, a hang-up) go to the engine's
// thread; faults still reach the thread that made them.
void KeepProcessSignalsAway()
{
    // Loop calls this first, so the mask and the name apply to the render thread only.
    sigset_t set;
    sigfillset(&set);
    // The synchronous fault signals come out of the set and stay deliverable here; every other
    // signal is blocked on this thread.
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_setname_np(pthread_self(), "kv-render");
}

} // namespace

// clear() keeps each vector's capacity, and the three frames rotate through swaps, so later frames
// reuse those allocations.
void ThreadedDevice::Frame::Clear()
{
    commands.clear();
    vertices.clear();
    jobs.clear();
}

ThreadedDevice::ThreadedDevice(IGraphicsDevice* inner, void* window) : m_inner(inner), m_window(window)
{
    // m_thread is declared last, so the mutex, condition variable and frames are built before Loop
    // starts using them.
    m_thread = std::thread([this] { Loop(); });
}

ThreadedDevice::~ThreadedDevice()
{
    // The inner device ends on the thread its context lives on.
    Run([this](IGraphicsDevice&) { m_inner.reset(); });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set only after that Run returns; Loop exits only when no frame is pending, so a handed
        // frame is never dropped.
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

ThreadedDevice::Command& ThreadedDevice::Add(Op op)
{
    // emplace_back() value-initialises the command, so fields a given op leaves unset are zero.
    // The returned reference is only good until the next Add.
    m_recording.commands.emplace_back();
    Command& c = m_recording.commands.back();
    c.op = op;
    return c;
}

// Reads the drawable size on the engine's thread and records WindowSize only on a change. m_sentW
// and m_sentH start at -1, so the first call always sends: 1280x720 is sent once, and an identical
// later call returns early.
void ThreadedDevice::SendWindowSize()
{
    if (!m_window) return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_window), &w, &h);
    if (w == m_sentW && h == m_sentH) return;
    m_sentW = w;
    m_sentH = h;
    Command& c = Add(Op::WindowSize);
    c.i[0] = w;
    c.i[1] = h;
}

void ThreadedDevice::Hand(bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits until the previous frame has been taken and finished drawing. m_busy is set under the
    // same lock that clears m_hasPending, so there is no moment in between when both are false.
    m_changed.wait(lock, [this] { return !m_hasPending && !m_busy; });
    // m_recording receives the old pending frame. Loop left that frame cleared, so recording
    // starts empty but keeps its capacity.
    std::swap(m_pending, m_recording);
    m_hasPending = true;
    m_changed.notify_all();
    // With wait, returns only after this frame has been taken and executed, which is what lets
    // Run's callers read results through captured locals.
    if (wait) m_changed.wait(lock, [this] { return !m_hasPending && !m_busy; });
}

void ThreadedDevice::Loop()
{
    KeepProcessSignalsAway();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_hasPending || m_stop; });
            if (!m_hasPending) {
                // SDL keeps the thread's current context in storage of its
                // own, freed only when asked on threads it did not make.
                SDL_TLSCleanup();
                return;
            }
            // m_working was cleared at the end of the last pass, so m_pending gets an empty frame
            // back.
            std::swap(m_working, m_pending);
            m_hasPending = false;
            m_busy = true;
        }
        // Runs outside the lock, so Hand and the destructor can take the mutex while the device
        // draws.
        Execute(m_working);
        m_working.Clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}

void ThreadedDevice::Execute(Frame& frame)
{
    for (const Command& c : frame.commands) {
        if (c.op == Op::Job) {
            // After the destructor's job has reset m_inner, the commands and jobs that follow are
            // skipped.
            if (!m_inner) continue;
            try {
                frame.jobs[c.u](*m_inner);
            } catch (const std::exception& e) {
                // A throwing job is reported and skipped, and the waiting Run caller still returns
                // with its result variable at its initial value (false or 0).
                std::fprintf(stderr, "render thread: %s\n", e.what());
            }
            continue;
        }
        IGraphicsDevice* d = m_inner.get();
        if (!d) continue;
        switch (c.op) {
        case Op::WindowSize:
            // Only a GLDevice takes the window size; any other inner device ignores the command.
            if (auto* gl = dynamic_cast<GLDevice*>(d)) gl->SetWindowSize(c.i[0], c.i[1]);
            break;
        case Op::Reset:
            d->ResetState();
            break;
        case Op::SwapInterval:
            d->SetSwapInterval(c.i[0]);
            break;
        case Op::DeleteTexture:
            d->DeleteTexture(c.u);
            break;
        case Op::DeleteTarget:
            d->DeleteTarget(c.u);
            break;
        case Op::SetTarget:
            d->SetTarget(c.u);
            break;
        case Op::Viewport:
            d->SetViewport(c.i[0], c.i[1], c.i[2], c.i[3]);
            break;
        case Op::Transform:
            d->SetTransform(c.f);
            break;
        case Op::Texture2Transform:
            d->SetTexture2Transform(c.f[0], c.f[1], c.f[2], c.f[3]);
            break;
        case Op::Blend:
            d->SetBlend(c.blend);
            break;
        case Op::Texture:
            d->SetTexture(c.i[0], c.u);
            break;
        case Op::Sampler:
            d->SetSampler(c.i[0] != 0, c.i[1] != 0);
            break;
        case Op::Clear:
            d->Clear(c.u, c.i[0] != 0);
            break;
        case Op::Draw:
            // c.u is the offset into this frame's vertices that Draw recorded, and i[0] is the
            // primitive count.
            d->Draw(c.type, frame.vertices.data() + c.u, c.i[0]);
            break;
        case Op::Present:
            d->Present();
            break;
        case Op::Job:
            break;
        }
    }
}

void ThreadedDevice::Run(const std::function<void(IGraphicsDevice&)>& fn)
{
    Command& c = Add(Op::Job);
    // The job's index into jobs goes in u. The function is copied into the frame, and references
    // it captures stay valid because Hand(true) waits for it to run.
    c.u = uint32_t(m_recording.jobs.size());
    m_recording.jobs.push_back(fn);
    Hand(true);
}

bool ThreadedDevice::Init(int backWidth, int backHeight, SurfaceFormat backFormat, bool depth, std::string* error)
{
    // Sent before the job, so the inner device has the drawable size ahead of Init in the same
    // frame.
    SendWindowSize();
    bool ok = false;
    Run([&](IGraphicsDevice& d) { ok = d.Init(backWidth, backHeight, backFormat, depth, error); });
    // Remembered for SetTarget, which answers without asking the device.
    m_ready = ok;
    return ok;
}

void ThreadedDevice::Shutdown()
{
    Run([](IGraphicsDevice& d) { d.Shutdown(); });
    m_ready = false;
    // The device's targets are gone with it, so SetTarget refuses them from now on.
    m_targets.clear();
}

DeviceInfo ThreadedDevice::Info()
{
    DeviceInfo info;
    Run([&](IGraphicsDevice& d) { info = d.Info(); });
    return info;
}

void ThreadedDevice::ResetState()
{
    Add(Op::Reset);
}

void ThreadedDevice::SetSwapInterval(int interval)
{
    Add(Op::SwapInterval).i[0] = interval;
}

bool ThreadedDevice::ResizeBackBuffer(int width, int height)
{
    SendWindowSize();
    bool ok = false;
    Run([&](IGraphicsDevice& d) { ok = d.ResizeBackBuffer(width, height); });
    return ok;
}

DeviceTexture ThreadedDevice::CreateTexture(int w, int h, SurfaceFormat format, const uint32_t* pixels, bool mipmaps)
{
    DeviceTexture tex = 0;
    Run([&](IGraphicsDevice& d) { tex = d.CreateTexture(w, h, format, pixels, mipmaps); });
    return tex;
}

bool ThreadedDevice::UpdateTexture(DeviceTexture tex, int x, int y, int w, int h, const uint32_t* pixels, int pitch)
{
    bool ok = false;
    Run([&](IGraphicsDevice& d) { ok = d.UpdateTexture(tex, x, y, w, h, pixels, pitch); });
    return ok;
}

bool ThreadedDevice::ReadTexture(DeviceTexture tex, uint32_t* out)
{
    bool ok = false;
    Run([&](IGraphicsDevice& d) { ok = d.ReadTexture(tex, out); });
    return ok;
}

void ThreadedDevice::DeleteTexture(DeviceTexture tex)
{
    Add(Op::DeleteTexture).u = tex;
}

DeviceTarget ThreadedDevice::CreateTarget(int w, int h, SurfaceFormat format, bool depth, DeviceTexture* texture)
{
    DeviceTarget target = 0;
    Run([&](IGraphicsDevice& d) { target = d.CreateTarget(w, h, format, depth, texture); });
    // Only a nonzero handle is recorded as known.
    if (target) m_targets.insert(target);
    return target;
}

void ThreadedDevice::DeleteTarget(DeviceTarget target)
{
    // Forgotten at once, so a SetTarget later in the same frame is refused even though the delete
    // itself runs on the render thread afterwards.
    m_targets.erase(target);
    Add(Op::DeleteTarget).u = target;
}

bool ThreadedDevice::SetTarget(DeviceTarget target)
{
    // The device refuses only an unknown target or an ended device; both are
    // known here, so the answer needs no wait.
    if (!m_ready || (target != 0 && !m_targets.count(target))) return false;
    Add(Op::SetTarget).u = target;
    return true;
}

void ThreadedDevice::SetViewport(int x, int y, int w, int h)
{
    Command& c = Add(Op::Viewport);
    c.i[0] = x;
    c.i[1] = y;
    c.i[2] = w;
    c.i[3] = h;
}

void ThreadedDevice::SetTransform(const float matrix[16])
{
    std::memcpy(Add(Op::Transform).f, matrix, sizeof(float) * 16);
}

void ThreadedDevice::SetTexture2Transform(float su, float sv, float ou, float ov)
{
    Command& c = Add(Op::Texture2Transform);
    c.f[0] = su;
    c.f[1] = sv;
    c.f[2] = ou;
    c.f[3] = ov;
}

void ThreadedDevice::SetBlend(const BlendState& state)
{
    Add(Op::Blend).blend = state;
}

void ThreadedDevice::SetTexture(int stage, DeviceTexture tex)
{
    Command& c = Add(Op::Texture);
    c.i[0] = stage;
    c.u = tex;
}

void ThreadedDevice::SetSampler(bool smooth, bool clamp)
{
    Command& c = Add(Op::Sampler);
    c.i[0] = smooth;
    c.i[1] = clamp;
}

void ThreadedDevice::Clear(uint32_t argb, bool depth)
{
    Command& c = Add(Op::Clear);
    c.u = argb;
    c.i[0] = depth;
}

void ThreadedDevice::Draw(PrimType type, const DeviceVertex* vertices, int count)
{
    if (!vertices || count <= 0) return;
    const int perPrim = int(type);
    // count is in primitives of int(type) vertices each, capped so that one draw carries at most
    // 4000 vertices. With int(type) == 3 and count 2000, the cap is 4000/3 = 1333 primitives, and
    // 3999 vertices are copied.
    count = std::min(count, kMaxDrawVertices / perPrim);
    Command& c = Add(Op::Draw);
    c.type = type;
    c.i[0] = count;
    c.u = uint32_t(m_recording.vertices.size());
    // The vertices are copied into the frame, so the caller may reuse its buffer as soon as Draw
    // returns.
    m_recording.vertices.insert(m_recording.vertices.end(), vertices, vertices + size_t(count) * size_t(perPrim));
}

void ThreadedDevice::Present()
{
    SendWindowSize();
    Add(Op::Present);
    // Returns once the frame is handed over. The wait inside Hand holds this call only while the
    // previous frame is still drawing.
    Hand(false);
}

bool ThreadedDevice::ReadBackBuffer(uint32_t* out)
{
    bool ok = false;
    Run([&](IGraphicsDevice& d) { ok = d.ReadBackBuffer(out); });
    return ok;
}

IGraphicsDevice* CreateGraphicsDevice(void* window)
{
    // With no window the device draws nothing; otherwise GL runs on the render thread unless
    // KV_GL_THREAD is exactly "0".
    if (!window) return new MemoryDevice;
    auto* gl = new GLDevice(window);
    const char* env = std::getenv("KV_GL_THREAD");
    if (env && std::strcmp(env, "0") == 0) return gl;
    return new ThreadedDevice(gl, window);
}

void FinishDrawing(IGraphicsDevice* device)
{
    // glFinish acts on the context current on the calling thread, so for the threaded device it
    // has to run as a job on the render thread.
    if (auto* threaded = dynamic_cast<ThreadedDevice*>(device)) threaded->Run([](IGraphicsDevice&) { glFinish(); });
    else glFinish();
}

} // namespace platform
