// A hidden window with an OpenGL 3.3 core context under SDL's offscreen
// driver (Mesa's software rasteriser), for tests that read real pixels back.
#pragma once

#include <SDL.h>

#include <cstdlib>

// Null (with SDL_GetError telling why) when no window can be made.
inline SDL_Window* OpenTestGLWindow(int width, int height)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    // One extra load keeps the GL driver mapped until the process ends,
    // so the driver's own caches are still attributed to it at exit
    // (and suppressed by name) instead of to an unloaded module. The video
    // subsystem stays up for the same reason.
    SDL_GL_LoadLibrary(nullptr);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return SDL_CreateWindow("gl test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}
