// Run loops drive the engine's frame loop. Each running loop sits on one
// process-wide stack; the engine's frame function always serves the top one,
// so a loop started from inside a frame runs nested until it is stopped.
#pragma once

#include "framework/RefCounter.h"

#include <cstdint>

namespace KelmFramework {

class CInputEvent;
class CRunLoop;

// What a run loop reports to whoever drives it. All empty by default.
class CRunLoopDelegate {
public:
    virtual ~CRunLoopDelegate() = default;
    virtual void OnEvent(CRunLoop* loop, CInputEvent* event) {}
    virtual void OnRunStart(CRunLoop* loop) {}
    virtual void OnRunEnd(CRunLoop* loop) {}
    virtual void OnUpdate(CRunLoop* loop, float dt) {}
};

class CRunLoop : public CRefCounter {
public:
    enum : uint32_t { RUNNING = 1u, STOP_REQUESTED = 2u };

    explicit CRunLoop(CRunLoopDelegate* delegate = nullptr) : m_delegate(delegate) {}
    ~CRunLoop() override;

    // Runs the engine's frame loop until Stop is honoured at the start of a
    // later frame (or the engine ends the loop itself, e.g. the window was
    // closed). Returns at once when the loop is already running.
    void Run();
    // Ends the loop at the start of the next frame.
    void Stop() { m_flags |= STOP_REQUESTED; }
    bool IsRunning() const { return (m_flags & RUNNING) != 0; }
    bool IsStopRequested() const { return (m_flags & STOP_REQUESTED) != 0; }

    void SetDelegate(CRunLoopDelegate* delegate) { m_delegate = delegate; }
    CRunLoopDelegate* GetDelegate() const { return m_delegate; }

    // The innermost running loop, or null.
    static CRunLoop* GetCurrent();
    // Number of running loops.
    static int GetDepth();

    // One engine frame for the loop: ends it when a stop was requested
    // (true: leave the engine loop), otherwise updates the delegate and
    // hands it every queued input event (false).
    static bool RunLoopFrame(CRunLoop* loop);

private:
    // Takes the loop off the stack (with any loop left above it), clears its
    // bits and tells the delegate.
    void End();

    uint32_t m_flags = 0;
    CRunLoopDelegate* m_delegate = nullptr;
};

} // namespace KelmFramework
