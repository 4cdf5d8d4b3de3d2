// The game application: the engine object of the whole program.
#pragma once

// Whether the developer features (console key, skip keys, debug keys) are on:
// the settings file's developer switch, off by default.
bool AreCheatsEnabled();
