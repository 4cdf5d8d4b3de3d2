// How a Timer reaches Lua: scripts get timers from screens and the game
// manager, and may keep one after its owner is gone. The reference they hold
// checks the timer's life token on every use, so a script that uses a timer
// of a deleted screen gets a Lua error instead of touching freed memory.
// Include this header in every unit that binds an operation taking or giving
// a Timer*.
#pragma once

#include "src/Extended/LuaDestroyed.h"
#include "src/Extended/LuaNumbers.h"
#include "src/Extended/Timer/Timer.h"


#include <memory>
#include <stdexcept>

class TimerRef {
public:
    TimerRef() = default;
    explicit TimerRef(Timer* timer)
        : timer_(timer), serial_(timer ? timer->GetSerial() : 0),
          life_(timer ? timer->GetLifeToken() : std::weak_ptr<void>())
    {
    }

    Timer* get() const
    {
        if (timer_ && life_.expired())
            throw LuaDestroyedObject("attempt to use a destroyed timer", LuaDestroyedObject::kTimer, serial_);
        return timer_;
    }

private:
    Timer* timer_ = nullptr;
    uint64_t serial_ = 0;
    std::weak_ptr<void> life_;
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
