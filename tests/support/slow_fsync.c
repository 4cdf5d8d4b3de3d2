/* Preloaded into a child that runs the game, as a slow disk (a USB stick, a
 * network folder): fsync and fdatasync take KV_SLOW_FSYNC_MS milliseconds
 * more, while the file named by KV_SLOW_FSYNC_WHEN exists (always when it is
 * unset). A signal does not shorten the wait. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void Delay(void)
{
    const int saved = errno;
    const char* ms = getenv("KV_SLOW_FSYNC_MS");
    const char* when = getenv("KV_SLOW_FSYNC_WHEN");
    if (ms && (!when || !*when || access(when, F_OK) == 0)) {
        const long n = strtol(ms, NULL, 10);
        struct timespec left = {n / 1000, (n % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
    }
    errno = saved;
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "fsync");
    Delay();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "fdatasync");
    Delay();
    return real(fd);
}
