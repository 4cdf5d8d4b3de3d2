/*
 * Translates SDL key, text and mouse-button input into the engine's numbering. VirtualKeyFromSdl
 * checks the keypad by scancode first, then the layout's keycode, and finally falls back to
 * FromScancode for any keycode it does not list. Latin1FromUtf8 reduces a text-input string to one
 * character of one or two UTF-8 bytes. ControlCharForKey works on codes VirtualKeyFromSdl
 * produces, and VirtualButtonFromSdl renumbers mouse buttons. Every function is stateless and
 * returns 0 when it finds no mapping.
 */
#include "platform/KeyMap.h"

#include <SDL.h>

namespace platform {

namespace {

// Position-based mapping, used for the keypad and as the last resort of VirtualKeyFromSdl.
// Punctuation here gets the same codes as the keycode switch, so a key yields one code whichever
// path reaches it. Keys that are not listed and are not a letter or digit give 0.
int FromScancode(int sc, bool numLock)
{
    // clang-format off
    switch (sc) {
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;
    // The non-US hash position shares the backslash code, so two different scancodes can produce
    // the same value.
    case SDL_SCANCODE_NONUSHASH: return 0xDC;
    case SDL_SCANCODE_KP_1: return numLock ? 0x61 : 0x23;
    case SDL_SCANCODE_KP_2: return numLock ? 0x62 : 0x28;
    case SDL_SCANCODE_KP_3: return numLock ? 0x63 : 0x22;
    case SDL_SCANCODE_KP_4: return numLock ? 0x64 : 0x25;
    case SDL_SCANCODE_KP_5: return numLock ? 0x65 : 0x0C;
    case SDL_SCANCODE_KP_6: return numLock ? 0x66 : 0x27;
    case SDL_SCANCODE_KP_7: return numLock ? 0x67 : 0x24;
    case SDL_SCANCODE_KP_8: return numLock ? 0x68 : 0x26;
    case SDL_SCANCODE_KP_9: return numLock ? 0x69 : 0x21;
    case SDL_SCANCODE_KP_0: return numLock ? 0x60 : 0x2D;
    case SDL_SCANCODE_KP_PERIOD: return numLock ? 0x6E : 0x2E;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    case SDL_SCANCODE_KP_ENTER: return 0x0D;
    default: break;
    }
    // clang-format on
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 0x41 + (sc - SDL_SCANCODE_A);
    // SDL numbers the scancodes for 1 to 9 consecutively and puts 0 after 9, so 0 needs its own
    // test. For example, SDL_SCANCODE_3 gives 0x31 + 2 = 0x33.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return 0x31 + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return 0x30;
    return 0;
}

} // namespace

// The keypad test relies on the SDL scancodes from KP_DIVIDE to KP_PERIOD forming one contiguous
// run that covers every keypad case in FromScancode. Such keys never reach the keycode switch.
int VirtualKeyFromSdl(int keycode, int scancode, bool numLock)
{
    // The keypad is decided by position: its key codes do not follow Num Lock.
    if (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD)
        return FromScancode(scancode, numLock);

    // SDL reports letter keycodes in lower case, so Shift does not change the result. For example,
    // 'q' gives 0x41 + 16 = 0x51.
    if (keycode >= 'a' && keycode <= 'z') return 0x41 + (keycode - 'a');
    // Digit keycodes already equal their codes ('0' is 0x30), so they pass through unchanged.
    if (keycode >= '0' && keycode <= '9') return keycode;
    // clang-format off
    switch (keycode) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: return 0x0D;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK: return 0x91;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 0x11;
    case SDLK_LALT:
    case SDLK_RALT: return 0x12;
    case SDLK_LGUI: return 0x5B;
    case SDLK_RGUI: return 0x5C;
    case SDLK_APPLICATION: return 0x5D;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_PLUS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: break;
    }
    // clang-format on
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return 0x70 + (keycode - SDLK_F1);
    // F13 starts at 0x7C, one past F12's 0x70 + 11 = 0x7B. SDL keeps F1–F12 and F13–F24 in
    // separate keycode runs, which is why two range tests are needed.
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return 0x7C + (keycode - SDLK_F13);
    // Any keycode not handled above, such as one for a non-ASCII layout character, falls back to
    // the key's physical position.
    return FromScancode(scancode, numLock);
}

uint32_t Latin1FromUtf8(const char* text)
{
    if (!text) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    uint32_t cp;
    size_t n;
    if (s[0] == 0) return 0;
    if (s[0] < 0x80) {
        cp = s[0];
        n = 1;
    } else if ((s[0] & 0xE0) == 0xC0) {
        // When s[1] is the terminator this continuation test fails, so a truncated two-byte
        // sequence returns 0 without reading past the string. For example, C3 A9 decodes to (0x03
        // << 6) | 0x29 = 0xE9.
        if ((s[1] & 0xC0) != 0x80) return 0;
        cp = (uint32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        if (cp < 0x80) return 0; // overlong
        n = 2;
    } else {
        return 0; // three or more bytes: beyond Latin-1
    }
    // Any byte after the first character makes the text longer than one character, which yields 0.
    return s[n] == 0 ? cp : 0;
}

uint32_t ControlCharForKey(int vk, bool ctrl)
{
    switch (vk) {
    case 0x08:
        return 8;
    case 0x09:
        return 9;
    case 0x0D:
        return 13;
    case 0x1B:
        return 27;
    default:
        break;
    }
    // Ctrl+A (0x41) gives 1 and Ctrl+Z (0x5A) gives 26. Without Ctrl, letters give 0.
    if (ctrl && vk >= 0x41 && vk <= 0x5A) return uint32_t(vk - 0x40);
    return 0;
}

int VirtualButtonFromSdl(int button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    default:
        return 0;
    }
}

} // namespace platform
