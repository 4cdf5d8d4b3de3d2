// The conversion of Lua numbers to C++ integers for every bound parameter
// (and every object_cast): a number too large or too small for the type, and
// NaN, give a value at the edge of the type instead of wrapping, so an index
// of 2^32 is never read as 0. Every file that uses luabind includes this
// header before it binds or casts anything.
#pragma once

extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kvlua {

// Rounds to the nearest whole number as Lua's own conversion does. Within the
// type the value is kept; unsigned types also take negative numbers down to
// the signed minimum of their width as their bit pattern (-1 for all bits
// set), and 32-bit signed ones numbers up to 2^32 - 1 (colours written in
// hexadecimal), as scripts have always passed them. Everything beyond, and
// NaN, becomes the type's maximum (the minimum for numbers below a signed
// type), which lies outside the range of every index.
template <class T>
T ToInteger(lua_Number number)
{
    static_assert(std::is_integral<T>::value, "integers only");
    using Limits = std::numeric_limits<T>;
    using Signed = typename std::make_signed<T>::type;
    using Unsigned = typename std::make_unsigned<T>::type;
    const double r = std::nearbyint(double(number));
    if (std::isnan(r)) return Limits::max();
    // 2^(bits - 1) and 2^bits, both exact in a double.
    const double half = std::ldexp(1.0, Limits::digits + (Limits::is_signed ? 0 : -1));
    const double whole = 2.0 * half;
    if (r < -half) return Limits::is_signed ? Limits::min() : Limits::max();
    if (r >= whole) return Limits::max();
    if (r < 0) return T(Signed(r));
    if (r < half) return T(Unsigned(r));
    // [2^(bits-1), 2^bits): the bit pattern of a 32-bit value, else the edge.
    if (Limits::is_signed && sizeof(T) != 4) return Limits::max();
    return T(Unsigned(r));
}

template <class T>
struct IntegerConverter : luabind::number_converter<T> {
    T from(lua_State* L, int index) { return ToInteger<T>(lua_tonumber(L, index)); }
};

} // namespace kvlua

#define KV_LUA_CHECKED_INTEGER(T)                                                                                      \
    namespace luabind {                                                                                                \
    template <>                                                                                                        \
    struct default_converter<T> : kvlua::IntegerConverter<T> {                                                         \
    };                                                                                                                 \
    template <>                                                                                                        \
    struct default_converter<T const> : default_converter<T> {                                                         \
    };                                                                                                                 \
    template <>                                                                                                        \
    struct default_converter<T const&> : default_converter<T> {                                                        \
    };                                                                                                                 \
    template <>                                                                                                        \
    struct default_converter<T&&> : default_converter<T> {                                                             \
    };                                                                                                                 \
    }

KV_LUA_CHECKED_INTEGER(short)
KV_LUA_CHECKED_INTEGER(unsigned short)
KV_LUA_CHECKED_INTEGER(int)
KV_LUA_CHECKED_INTEGER(unsigned int)
KV_LUA_CHECKED_INTEGER(long)
KV_LUA_CHECKED_INTEGER(unsigned long)
KV_LUA_CHECKED_INTEGER(long long)
KV_LUA_CHECKED_INTEGER(unsigned long long)

#undef KV_LUA_CHECKED_INTEGER
