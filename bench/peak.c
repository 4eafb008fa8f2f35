/* Peak memory of a program run: starts the command given, waits for it and
   prints its peak resident set size in KiB (ru_maxrss) on standard error.
   Linux carries the larger of the parent's and the child's peak over an
   exec, so the benchmark, which is large, starts the measured program
   through this small one.
     bench_peak PROGRAM ARG...                                               */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 127;
    fprintf(stderr, "%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
