// The standard libraries as scripts get them: open, but without the roads
// around the script limits. Lua runs finalizers and message handlers with
// its hooks off and never looks at the limits inside a library call, so:
// - the limits' hook is the program's: debug.sethook refuses, debug.gethook
//   shows no hook, and debug.getregistry refuses;
// - the metatables of program objects (userdata) are out of scripts' reach:
//   getmetatable shows only their __metatable field, debug.setmetatable
//   refuses them, and debug.getlocal, debug.setlocal, debug.getupvalue and
//   debug.setupvalue see nothing of the program's C functions;
// - a script's __gc runs in a thread of its own, under the limits of the
//   call during which the collector runs (and, when the state closes, under
//   one frame's time for all of them); after a stop none runs;
// - an xpcall message handler runs under the limits, and not at all for the
//   stop itself;
// - string.find, string.match, string.gmatch, string.gsub and table.sort
//   look at the limits while they work;
// - os.execute waits no longer than the caller may run (the command is
//   killed), io.popen refuses, standard input reads as empty, and io.open,
//   io.lines, io.input and io.output refuse anything but a regular file.
#pragma once

struct lua_State;

void LimitScriptLibraries(lua_State* L);
// The pattern functions of the string library and table.sort, looking at
// the limits.
void InstallLimitedLibraryCalls(lua_State* L);
// The C++ half of a bound object, freed by its collection: its script
// "__finalize" runs in a thread of its own under the limits (not after a
// stop); the C++ object goes whatever the script does.
int CollectBoundObject(lua_State* L);
