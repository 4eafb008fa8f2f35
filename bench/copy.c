/* The I/O floor of a whole run: copies the named input files, in order, into
   one output file with plain read and write calls, the same bytes a run reads
   as scripts.
     bench_copy OUTPUT INPUT...                                              */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    static char area[65536];
    if (argc < 2) return 2;
    int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return 1;
    for (int i = 2; i < argc; ++i) {
        int in = open(argv[i], O_RDONLY);
        if (in < 0) return 1;
        ssize_t n;
        while ((n = read(in, area, sizeof area)) > 0) {
            for (ssize_t done = 0; done < n;) {
                ssize_t w = write(out, area + done, (size_t)(n - done));
                if (w <= 0) return 1;
                done += w;
            }
        }
        close(in);
    }
    return close(out) == 0 ? 0 : 1;
}
