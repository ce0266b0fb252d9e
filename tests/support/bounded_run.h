// Runs a piece of a test that hostile input could turn into work without
// bound, so that such a fault fails the test instead of the machine. Natively
// the work runs in a child process whose address space may grow by a fixed
// amount over what it has at the fork (the sanitizer build maps its shadow
// memory at start, so the limit is relative to that) and which is killed after
// a time limit; an allocation beyond the limit then fails, and the sanitizer
// build dies of it. Windows has no fork: there the work runs in the test's own
// process, bounded only by its 32-bit address space.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <chrono>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qmrtest {

struct BoundedRun {
    bool finished = false;   // the work came back with its values (no crash, no kill)
    double seconds = 0;      // wall time as the test sees it
    int32_t values[8] = {};  // what the work reported
};

#ifndef _WIN32
// The process's address space in bytes, as the kernel counts it for RLIMIT_AS.
inline uint64_t AddressSpaceBytes() {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    uint64_t kib = 0;
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "VmSize: %llu kB", reinterpret_cast<unsigned long long *>(&kib)) == 1) break;
    }
    fclose(f);
    return kib * 1024;
}
#endif

// `work(int32_t values[8])` reports what the test judges through `values`; it
// must not use test assertions (a child's failures would be lost).
template <typename Work>
BoundedRun RunBounded(Work work, uint32_t extraMiB = 256, unsigned timeLimitSeconds = 30) {
    BoundedRun run;
    const auto start = std::chrono::steady_clock::now();
#ifdef _WIN32
    (void)extraMiB;
    (void)timeLimitSeconds;
    work(run.values);
    run.finished = true;
#else
    int channel[2];
    if (pipe(channel) != 0) return run;
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        uint64_t limit = AddressSpaceBytes() + (static_cast<uint64_t>(extraMiB) << 20);
        const uint64_t largest = static_cast<uint64_t>(static_cast<rlim_t>(RLIM_INFINITY) - 1);
        if (limit > largest) limit = largest;
        struct rlimit r;
        r.rlim_cur = r.rlim_max = static_cast<rlim_t>(limit);
        if (setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
        alarm(timeLimitSeconds);
        int32_t values[8] = {};
        work(values);
#if defined(__SANITIZE_ADDRESS__)
        // The child ends without the exit that would look for leaks.
        if (__lsan_do_recoverable_leak_check() != 0) _exit(4);
#endif
        const ssize_t put = write(channel[1], values, sizeof values);
        _exit(put == static_cast<ssize_t>(sizeof values) ? 0 : 3);
    }
    close(channel[1]);
    size_t got = 0;
    while (pid > 0 && got < sizeof run.values) {
        const ssize_t n = read(channel[0], reinterpret_cast<char *>(run.values) + got, sizeof run.values - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(channel[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    run.finished = pid > 0 && got == sizeof run.values && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

}  // namespace qmrtest
