// How a Timer reaches Lua: scripts get timers from screens and the game
// manager, and may keep one after its owner is gone. The reference they hold
// checks the timer's life token on every use, so a script that uses a timer
// of a deleted screen gets a Lua error instead of touching freed memory.
// Include this header in every unit that binds an operation taking or giving
// a Timer*.
#pragma once

#include "src/Extended/Scripting/LuaDestroyed.h"
#include "src/Extended/Scripting/LuaNumbers.h"
#include "src/Extended/Timer/Timer.h"

#include <memory>
#include <stdexcept>

class TimerRef {
public:
    TimerRef() = default;
    explicit TimerRef(Timer* timer)
        : m_timer(timer), m_serial(timer ? timer->GetSerial() : 0),
          m_life(timer ? timer->GetLifeToken() : std::weak_ptr<void>())
    {
    }

    Timer* get() const
    {
        if (m_timer && m_life.expired())
            throw LuaDestroyedObject("attempt to use a destroyed timer", LuaDestroyedObject::kTimer, m_serial);
        return m_timer;
    }

private:
    Timer* m_timer = nullptr;
    uint64_t m_serial = 0;
    std::weak_ptr<void> m_life;
};

inline Timer* get_pointer(const TimerRef& ref)
{
    return ref.get();
}

namespace luabind {
template <>
struct default_converter<Timer*> : detail::pointer_converter {
    using detail::pointer_converter::apply;
    void apply(lua_State* L, Timer* timer)
    {
        if (!timer) {
            lua_pushnil(L);
            return;
        }
        detail::make_instance(L, TimerRef(timer));
    }
};
} // namespace luabind
