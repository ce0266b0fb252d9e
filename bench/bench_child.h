// Runs a piece of a benchmark in a child process of its own, so that its
// peak memory is measured apart from the benchmark's and the other side's.
#pragma once
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

struct ChildRun {
    double seconds;     // wall time as the parent sees it
    double cpuSeconds;  // user + system: the other side may use several threads
    long peakKiB;
    int status;         // exit status, -1 when the child did not exit normally
};

template <typename Work>
ChildRun InChild(Work work) {
    ChildRun run = {0, 0, 0, -1};
    fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(work());
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
    run.peakKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
