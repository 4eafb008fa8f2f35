/* cpu_features: the instruction-set extensions that the program's code paths
 * depend on, as this process sees them (CPUID). Under valgrind it is the
 * virtual processor's answer, which decides what the instruction counts of
 * bench/breakdown.sh measure: our SHA code and the C library's string
 * functions pick their variant by it. */
#include <stdio.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

int main(void) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    unsigned ssse3 = 0, sse41 = 0, avx = 0, aes = 0, avx2 = 0, bmi2 = 0, sha = 0, avx512f = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        ssse3 = (c >> 9) & 1;
        sse41 = (c >> 19) & 1;
        aes = (c >> 25) & 1;
        avx = (c >> 28) & 1;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        avx2 = (b >> 5) & 1;
        bmi2 = (b >> 8) & 1;
        avx512f = (b >> 16) & 1;
        sha = (b >> 29) & 1;
    }
    printf("sha:%s avx2:%s avx512f:%s bmi2:%s avx:%s aes:%s ssse3:%s sse4.1:%s\n", sha ? "yes" : "no",
           avx2 ? "yes" : "no", avx512f ? "yes" : "no", bmi2 ? "yes" : "no", avx ? "yes" : "no", aes ? "yes" : "no",
           ssse3 ? "yes" : "no", sse41 ? "yes" : "no");
    return 0;
}
#else
int main(void) {
    printf("not an x86 processor: no SHA or AVX2 code paths\n");
    return 0;
}
#endif
