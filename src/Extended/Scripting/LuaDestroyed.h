// The error a checked script reference raises when its object is gone. It
// carries the object's identity, so comparing or printing a reference can
// tell which object it was without touching it.
#pragma once

#include <cstdint>
#include <stdexcept>

class LuaDestroyedObject : public std::runtime_error {
public:
    enum Kind { kEntity = 1, kTimer = 2 };
    LuaDestroyedObject(const char* what, Kind kind, uint64_t id) : std::runtime_error(what), m_kind(kind), m_id(id) {}
    Kind GetKind() const { return m_kind; }
    uint64_t GetId() const { return m_id; }

private:
    Kind m_kind;
    uint64_t m_id;
};
