/* Preloaded into a child that runs the game, as a slow disk (a USB stick, a
 * network folder): fsync and fdatasync take KV_SLOW_FSYNC_MS milliseconds
 * more, while the file named by KV_SLOW_FSYNC_WHEN exists (always when it is
 * unset). A signal does not shorten the wait. Each slow wait first makes the
 * file named by KV_SLOW_FSYNC_MARK, so a test can act while a write is held
 * there rather than guess when it begins. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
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
        const char* mark = getenv("KV_SLOW_FSYNC_MARK");
        if (mark && *mark) {
            const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
        }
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
