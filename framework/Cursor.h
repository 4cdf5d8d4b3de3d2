// One mouse cursor: a system cursor handle that the window shows, and an
// optional animation that the application draws at the pointer.
#pragma once

#include "framework/RefCounter.h"

#include <string>

class gxAnimation;

namespace KelmFramework {

class CCursor : public CRefCounter {
public:
    CCursor() = default;
    ~CCursor() override;

    // Not owned: the animation's owner outlives the cursor.
    void SetAnimation(gxAnimation* animation) { m_animation = animation; }
    gxAnimation* GetAnimation() const { return m_animation; }
    // A platform cursor handle; null stands for the system's standard arrow.
    void SetHandle(void* handle) { m_handle = handle; }
    void* GetHandle() const { return m_handle; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    // Drawn small and offset in cursor mode 4.
    void SetSmallDrawing(bool small);
    bool IsSmallDrawing() const { return (m_flags & kSmall) != 0; }
    // Advances a playing animation.
    void AdvanceAnimation(float dt);

private:
    static const unsigned kSmall = 1;
    unsigned m_flags = 0;
    gxAnimation* m_animation = nullptr;
    void* m_handle = nullptr;
    std::string m_name;
};

// Mode 1: the current frame at (x, y), hot spot at the pointer. Mode 4 with
// small drawing: at (x + 20, y + 15), 70 % size. Anything else, a null
// cursor or one without animation: nothing.
void DrawCursorAnimation(int mode, CCursor* cursor, float x, float y);

} // namespace KelmFramework
