// For measuring only: an LD_PRELOAD shim that makes every way a process can ask for its data on
// disk a no-op, and counts the requests, so that a run shows both what syncing costs and how
// often it syncs. fsync, fdatasync, sync_file_range, syncfs, sync and msync return at once;
// opens with O_SYNC or O_DSYNC are forwarded without those flags. At exit each process appends
// one line of its counts to the file named by NOSYNC_COUNT_FILE, or writes it to standard error
// (a process that ends by exec or _exit reports nothing).
//
//   gcc -shared -fPIC -O2 -o nosync.so bench/nosync.c -ldl
#define _GNU_SOURCE
// The fortified headers would define open() themselves.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

enum Kind { Fsync, Fdatasync, SyncFileRange, Syncfs, Sync, Msync, SyncOpen, Kinds };
static const char *const kindNames[Kinds] = {
    "fsync", "fdatasync", "sync_file_range", "syncfs", "sync", "msync", "open_sync_flags",
};
static atomic_long counts[Kinds];

int fsync(int fd)
{
    (void)fd;
    atomic_fetch_add(&counts[Fsync], 1);
    return 0;
}

int fdatasync(int fd)
{
    (void)fd;
    atomic_fetch_add(&counts[Fdatasync], 1);
    return 0;
}

int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags)
{
    (void)fd, (void)offset, (void)bytes, (void)flags;
    atomic_fetch_add(&counts[SyncFileRange], 1);
    return 0;
}

int syncfs(int fd)
{
    (void)fd;
    atomic_fetch_add(&counts[Syncfs], 1);
    return 0;
}

void sync(void)
{
    atomic_fetch_add(&counts[Sync], 1);
}

int msync(void *address, size_t length, int flags)
{
    (void)address, (void)length, (void)flags;
    atomic_fetch_add(&counts[Msync], 1);
    return 0;
}

// The flags without the syncing ones, counted when they were there.
static int withoutSync(int flags)
{
    if (flags & (O_SYNC | O_DSYNC))
        atomic_fetch_add(&counts[SyncOpen], 1);
    return flags & ~(O_SYNC | O_DSYNC);
}

// The mode argument is there only when the flags make a file.
static mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

#define FORWARD(name, ...)                                                                         \
    static typeof(name) *real;                                                                     \
    if (!real)                                                                                     \
        real = (typeof(name) *)dlsym(RTLD_NEXT, #name);                                            \
    return real(__VA_ARGS__)

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    FORWARD(open, path, withoutSync(flags), mode);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    FORWARD(open64, path, withoutSync(flags), mode);
}

int openat(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    FORWARD(openat, folder, path, withoutSync(flags), mode);
}

int openat64(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    FORWARD(openat64, folder, path, withoutSync(flags), mode);
}

// What callers built with _FORTIFY_SOURCE reach instead of the four above.
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int folder, const char *path, int flags);
int __openat64_2(int folder, const char *path, int flags);

int __open_2(const char *path, int flags)
{
    FORWARD(__open_2, path, withoutSync(flags));
}

int __open64_2(const char *path, int flags)
{
    FORWARD(__open64_2, path, withoutSync(flags));
}

int __openat_2(int folder, const char *path, int flags)
{
    FORWARD(__openat_2, folder, path, withoutSync(flags));
}

int __openat64_2(int folder, const char *path, int flags)
{
    FORWARD(__openat64_2, folder, path, withoutSync(flags));
}

// A child counts its own syncs, not its parent's too.
static void forgetCounts(void)
{
    for (int kind = 0; kind < Kinds; ++kind)
        atomic_store(&counts[kind], 0);
}

__attribute__((constructor)) static void startCounting(void)
{
    pthread_atfork(NULL, NULL, forgetCounts);
}

__attribute__((destructor)) static void reportCounts(void)
{
    char line[512];
    long total = 0;
    int used = snprintf(line, sizeof line, "nosync pid %d:", (int)getpid());
    for (int kind = 0; kind < Kinds; ++kind) {
        const long count = atomic_load(&counts[kind]);
        total += count;
        used
            += snprintf(line + used, sizeof line - (size_t)used, " %s %ld", kindNames[kind], count);
    }
    snprintf(line + used, sizeof line - (size_t)used, " total %ld\n", total);
    // Appended in one write, so that the lines of several processes do not mix.
    const char *name = getenv("NOSYNC_COUNT_FILE");
    FILE *out = name && *name ? fopen(name, "a") : NULL;
    fputs(line, out ? out : stderr);
    if (out)
        fclose(out);
}
