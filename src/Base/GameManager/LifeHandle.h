// A reference that a script may keep to an object the program owns and may
// delete (a player, a game-state store or record, the game manager). Every
// use checks the object's life token, so a script that uses an object after
// it was deleted gets a Lua error instead of touching freed memory.
#pragma once

#include "src/Extended/Scripting/LuaNumbers.h"

#include <memory>
#include <stdexcept>
#include <string>

// The token an object hands out; it expires when the object is destroyed.
// Copies of an object get a token of their own.
class LifeToken {
public:
    LifeToken() : m_life(std::make_shared<char>(0)) {}
    LifeToken(const LifeToken&) : LifeToken() {}
    // Keeps its own token: the object assigned to is still the same object.
    LifeToken& operator=(const LifeToken&) { return *this; } // NOLINT(bugprone-unhandled-self-assignment)
    std::weak_ptr<void> Get() const { return m_life; }

private:
    std::shared_ptr<char> m_life;
};

template <class T>
class LifeRef {
public:
    LifeRef() = default;
    explicit LifeRef(T* object) : m_object(object), m_life(object ? object->GetLifeToken() : std::weak_ptr<void>()) {}

    T* get() const
    {
        if (m_object && m_life.expired())
            throw std::runtime_error(std::string("attempt to use a deleted ") + T::kLuaName);
        return m_object;
    }

private:
    T* m_object = nullptr;
    std::weak_ptr<void> m_life;
};

template <class T>
T* get_pointer(const LifeRef<T>& ref)
{
    return ref.get();
}

// Objects of the class reach Lua as LifeRefs (nil for null). Use at global
// scope in every unit that binds an operation taking or giving a T*.
#define KV_LUA_LIFE_HANDLE(T)                                                                                          \
    namespace luabind {                                                                                                \
    template <>                                                                                                        \
    struct default_converter<T*> : detail::pointer_converter {                                                         \
        using detail::pointer_converter::apply;                                                                        \
        void apply(lua_State* L, T* object)                                                                            \
        {                                                                                                              \
            if (!object) {                                                                                             \
                lua_pushnil(L);                                                                                        \
                return;                                                                                                \
            }                                                                                                          \
            detail::make_instance(L, LifeRef<T>(object));                                                              \
        }                                                                                                              \
    };                                                                                                                 \
    }
