// Guards for the functions the binding layer installs in the metatables of
// bound classes and their instances (indexing, operators, tostring, calls,
// collection). Some of them use an object without catching what its checked
// reference throws when the object is gone; a C++ exception must never cross
// Lua's C frames. After GuardBindingEntryPoints every such function turns a
// C++ exception into a Lua error, "tostring" of a gone object says it is
// destroyed, and "==" compares which objects two references name without
// touching them.
#pragma once

struct lua_State;

void GuardBindingEntryPoints(lua_State* L);
// The constructors of every class bound so far refuse to run without the
// object being made. Run after the classes are registered.
void GuardBoundConstructors(lua_State* L);
