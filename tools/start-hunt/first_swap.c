/* Preloaded into the game by start-hunt.sh: the first buffer swap (the first
 * frame shown) creates the file named by KV_HUNT_MARK. The game itself is
 * not changed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;

void SDL_GL_SwapWindow(SDL_Window* window)
{
    static void (*next)(SDL_Window*) = 0;
    static int marked = 0;
    if (!next) next = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    if (next) next(window);
    if (!marked) {
        marked = 1;
        const char* path = getenv("KV_HUNT_MARK");
        if (path) {
            int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) close(fd);
        }
    }
}
