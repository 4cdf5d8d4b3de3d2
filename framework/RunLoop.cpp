#include "framework/RunLoop.h"

#include "framework/InputEvent.h"

#include <algorithm>
#include <deque>

namespace KelmFramework {

namespace {

std::deque<CRunLoop*>& Stack()
{
    static std::deque<CRunLoop*> stack;
    return stack;
}

// The engine's frame function while any loop runs.
bool OnLoopFrame()
{
    return CRunLoop::RunLoopFrame(CRunLoop::GetCurrent());
}
} // namespace

CRunLoop::~CRunLoop()
{
    // A loop is held while it runs, so this only matters for a loop deleted
    // by hand; never leave a dangling entry behind.
    auto& stack = Stack();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

CRunLoop* CRunLoop::GetCurrent()
{
    return Stack().empty() ? nullptr : Stack().back();
}

int CRunLoop::GetDepth()
{
    return int(Stack().size());
}

void CRunLoop::Run()
{
    if (IsRunning()) return;
    if (m_delegate) m_delegate->OnRunStart(this);
    IncRef(); // the loop holds itself while it runs
    Stack().push_back(this);
    m_flags |= RUNNING;
    {
        gxEngineRef engine;
        if (engine) {
            engine->System_SetCallbackState(ES_ONFRAME, OnLoopFrame);
            engine->System_Start();
        }
    }
    // Normally the frame function has popped the loop. When the engine left
    // its loop by itself (window closed, engine not started), end the loop
    // here so no stale entry stays on the stack.
    if (IsRunning()) End();
    DecRef();
}

void CRunLoop::End()
{
    auto& stack = Stack();
    auto it = std::find(stack.begin(), stack.end(), this);
    if (it != stack.end()) stack.erase(it, stack.end());
    m_flags &= ~(RUNNING | STOP_REQUESTED);
    if (m_delegate) m_delegate->OnRunEnd(this);
}

bool CRunLoop::RunLoopFrame(CRunLoop* loop)
{
    if (!loop) return true;
    if (loop->IsStopRequested()) {
        loop->End();
        return true;
    }
    gxEngineRef engine;
    if (!engine) return true;
    if (CRunLoopDelegate* d = loop->m_delegate) d->OnUpdate(loop, engine->Clock_GetFrameTime());
    gxInputRecord record;
    while (engine->Input_NextEvent(&record)) {
        if (CRunLoopDelegate* d = loop->m_delegate) {
            CPointer<CInputEvent> event(new CInputEvent(record));
            d->OnEvent(loop, event.Get());
        }
    }
    return false;
}

} // namespace KelmFramework
