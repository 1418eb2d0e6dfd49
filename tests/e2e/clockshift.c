/* Moves the wall clock of the process it is preloaded into, for the clock scenarios on 32-bit
 * Wine. Debian's libfaketime does the same for 64-bit Wine, but 32-bit Wine built on glibc 2.34
 * and later reads the clock through the calls of the 64-bit time_t (__clock_gettime64,
 * __gettimeofday64), which that library does not replace, so its clock would never move.
 *
 * It reads the variables of libfaketime that the scenarios set, in the form they write them:
 *   FAKETIME="+N" or "-N"        a fixed offset in seconds
 *   FAKETIME_TIMESTAMP_FILE=path  the offset, read again on every call (the scenario rewrites it)
 * Only the wall clock moves; the monotonic and boot clocks, which also count time asleep, stay.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* The 64-bit time_t forms that glibc has inside: 32-bit Wine's ntdll.so reads the wall clock
 * through these two alone (objdump -T). */

struct timespec64 {
    int64_t tv_sec;
    int32_t tv_nsec;
    int32_t padding;
};
struct timeval64 {
    int64_t tv_sec;
    int64_t tv_usec;
};

static int64_t read_offset(void) {
    const char* path = getenv("FAKETIME_TIMESTAMP_FILE");
    const char* fixed = getenv("FAKETIME");
    char text[64] = "";
    if (path) {
        FILE* f = fopen(path, "r");
        if (f) {
            if (!fgets(text, sizeof(text), f))
                text[0] = 0;
            fclose(f);
        }
    } else if (fixed) {
        snprintf(text, sizeof(text), "%s", fixed);
    }
    return strtoll(text, NULL, 10);
}

static int is_wall(clockid_t clock) {
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

int __clock_gettime64(clockid_t clock, struct timespec64* ts) {
    static int (*real)(clockid_t, struct timespec64*);
    if (!real)
        real = (int (*)(clockid_t, struct timespec64*))dlsym(RTLD_NEXT, "__clock_gettime64");
    int result = real(clock, ts);
    if (result == 0 && ts && is_wall(clock))
        ts->tv_sec += read_offset();
    return result;
}

int __gettimeofday64(struct timeval64* tv, void* zone) {
    static int (*real)(struct timeval64*, void*);
    if (!real)
        real = (int (*)(struct timeval64*, void*))dlsym(RTLD_NEXT, "__gettimeofday64");
    int result = real(tv, zone);
    if (result == 0 && tv)
        tv->tv_sec += read_offset();
    return result;
}
