// Keys reach the engine as Windows virtual-key codes, the numbering the
// scripts and data use; characters as Latin-1.
#pragma once

#include <cstdint>

namespace platform {

// Virtual key of an SDL key (SDL_Keycode, SDL_Scancode), 0 when it has none.
// The layout's key code decides first (letters follow the layout, as they do
// on Windows); keys whose code is not plain ASCII fall back to their position.
// Keypad digits give NumPad codes with Num Lock on and the navigation keys
// with it off.
int VirtualKeyFromSdl(int keycode, int scancode, bool numLock);

// The one Latin-1 character a UTF-8 text holds; 0 when the text is empty,
// longer than one character, malformed or beyond Latin-1.
uint32_t Latin1FromUtf8(const char* text);

// The control character a key gives without text input: Backspace 8, Tab 9,
// Enter 13, Escape 27, and Ctrl with a letter 1 to 26; otherwise 0.
uint32_t ControlCharForKey(int vk, bool ctrl);

// SDL mouse button (1 left, 2 middle, 3 right) -> 1 left, 4 middle, 2 right; 0 for others.
int VirtualButtonFromSdl(int button);

} // namespace platform
