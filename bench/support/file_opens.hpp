// Counting wrappers of open, openat and fopen: each call is counted, then passed on to the C
// library's. Include it in exactly one source file of a benchmark (each benchmark here is one file).
#pragma once

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace benchsupport {
inline std::atomic<std::uint64_t> file_opens{0};

// The mode argument is there only when the flags create a file.
inline mode_t open_mode(int flags, va_list ap) {
    return flags & (O_CREAT | O_TMPFILE) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}
}  // namespace benchsupport

extern "C" int open(const char* path, int flags, ...) {
    using Fn = int (*)(const char*, int, ...);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "open"));
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = benchsupport::open_mode(flags, ap);
    va_end(ap);
    benchsupport::file_opens.fetch_add(1, std::memory_order_relaxed);
    return real(path, flags, mode);
}
extern "C" int openat(int dir, const char* path, int flags, ...) {
    using Fn = int (*)(int, const char*, int, ...);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "openat"));
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = benchsupport::open_mode(flags, ap);
    va_end(ap);
    benchsupport::file_opens.fetch_add(1, std::memory_order_relaxed);
    return real(dir, path, flags, mode);
}
extern "C" FILE* fopen(const char* path, const char* mode) {
    using Fn = FILE* (*)(const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fopen"));
    benchsupport::file_opens.fetch_add(1, std::memory_order_relaxed);
    return real(path, mode);
}
