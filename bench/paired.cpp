// paired: see paired.h.
#include "paired.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double now() {
    using clock = std::chrono::steady_clock;
    // The steady clock is not moved by changes of the system time. Its starting point is
    // arbitrary, so only the difference of two readings means anything.
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

long minor_faults() {
    // The count runs from the start of the process and covers all its threads; measure() takes the
    // difference of two readings.
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The vector is taken by value, so sorting leaves the caller's rounds in their order. An even
// count averages the two middle values: 1, 2, 4, 9 gives 3.
double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool selected(const bench_pair& p, const bench_options& o) {
    if (o.filters.empty()) return true;
    // With a '/' after it, so that "pugixml/" picks that peer and not "pugixml_minimal".
    std::string full = p.name + "/" + p.ours_name + "/" + p.peer_name + "/";
    // A filter may match anywhere in the name, and one match among several filters is enough.
    for (const std::string& f : o.filters)
        if (full.find(f) != std::string::npos) return true;
    return false;
}

// Iterations for one turn: doubled until a turn of ours lasts a tenth of the
// goal, then scaled up to it.
uint64_t calibrate(const bench_run_fn& run, double goal) {
    uint64_t n = 1;
    for (;;) {
        double t = run(n);
        // With a goal of 0.05 s and 1 us per iteration, doubling stops at 8192 iterations (8.2 ms,
        // over the 5 ms needed) and the result is about 50000. The upper bound on n ends the loop
        // for a side that reports next to no time, and the test of per avoids a division by zero.
        if (t >= goal / 10 || n >= (uint64_t(1) << 40)) {
            double per = t / static_cast<double>(n);
            uint64_t want = per > 0 ? static_cast<uint64_t>(goal / per) : n;
            return want < 1 ? 1 : want;
        }
        n *= 2;
    }
}

// The units differ: seconds is for the whole turn, faults is already per iteration.
struct turn {
    double seconds;
    double faults;
};

turn measure(const bench_run_fn& run, uint64_t n) {
    // Faults are counted around the whole call, so they include preparation that a side leaves out
    // of its reported time.
    long faults = minor_faults();
    double t = run(n);
    return {t, static_cast<double>(minor_faults() - faults) / static_cast<double>(n)};
}

}  // namespace

bench_run_fn timed(std::function<void()> iteration) {
    // The lambda keeps its own copy of the iteration, so the result can outlive the caller's
    // function object. The cost of the loop and of the indirect call is part of the time.
    return [iteration](uint64_t n) {
        double start = now();
        for (uint64_t i = 0; i < n; ++i) iteration();
        return now() - start;
    };
}

std::string load_average() {
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return "unknown";
    char line[128] = {};
    if (!std::fgets(line, sizeof line, f)) line[0] = 0;
    std::fclose(f);
    // The first three fields.
    std::string text = line;
    // The loop stops one past the third space, and cut - 1 takes that space off: "0.42 0.50 0.61
    // 1/234 567" gives "0.42 0.50 0.61".
    size_t cut = 0;
    for (int fields = 0; cut < text.size() && fields < 3; ++cut)
        if (text[cut] == ' ') ++fields;
    return text.substr(0, cut ? cut - 1 : 0);
}

std::string readable_time(double seconds) {
    char text[32];
    if (seconds >= 1) std::snprintf(text, sizeof text, "%.3f s", seconds);
    else if (seconds >= 1e-3) std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    else if (seconds >= 1e-6) std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
    else std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    return text;
}

bench_options parse_bench_options(int argc, char** argv) {
    bench_options o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Each length is that of the prefix with its equals sign. Text that is no number reads as
        // 0 and is raised to the least value allowed, so options.rounds is at least 1, which the
        // minimum and maximum in run_pairs() depend on.
        if (std::strncmp(a, "--filter=", 9) == 0) o.filters.push_back(a + 9);
        else if (std::strncmp(a, "--rounds=", 9) == 0) o.rounds = std::max(1, std::atoi(a + 9));
        else if (std::strncmp(a, "--turn-ms=", 10) == 0) o.turn_seconds = std::max(0.001, std::atof(a + 10) / 1000);
        else if (std::strcmp(a, "--list") == 0) o.list = true;
        else {
            std::fprintf(stderr, "%s: unknown option %s\nusage: %s [--filter=TEXT] [--rounds=N] [--turn-ms=MS] [--list]\n",
                         argv[0], a, argv[0]);
            std::exit(2);
        }
    }
    return o;
}

void run_pairs(std::vector<bench_pair>& pairs, const bench_options& options) {
    // The list shows the pairs without applying the filters, and nothing is run.
    if (options.list) {
        for (const bench_pair& p : pairs) std::printf("%s/%s/%s\n", p.name.c_str(), p.ours_name.c_str(), p.peer_name.c_str());
        return;
    }
    std::printf("load average before: %s\n", load_average().c_str());
    std::printf("\n%-30s %-17s %11s %11s %8s %8s %8s %6s %7s\n", "pair", "ours / peer", "ours", "peer", "speed",
                "min", "max", "rounds", "MiB/s");
    std::fflush(stdout);
    for (bench_pair& p : pairs) {
        if (!selected(p, options)) continue;
        // One turn of each first: caches, page cache, code.
        p.ours(1);
        p.peer(1);
        // Only our side is calibrated. The peer runs the same n, so a peer three times slower has
        // turns three times as long.
        uint64_t n = p.iterations ? p.iterations : calibrate(p.ours, options.turn_seconds);
        int rounds = p.rounds ? p.rounds : options.rounds;
        std::vector<double> ours_t, peer_t, ratio, ours_f, peer_f;
        for (int r = 0; r < rounds; ++r) {
            turn a, b;
            // Going first may help or hurt a side, so the order alternates; with 15 rounds ours
            // goes first in 8 and the peer in 7.
            if (r % 2 == 0) {
                a = measure(p.ours, n);
                b = measure(p.peer, n);
            } else {
                b = measure(p.peer, n);
                a = measure(p.ours, n);
            }
            ours_t.push_back(a.seconds / static_cast<double>(n));
            peer_t.push_back(b.seconds / static_cast<double>(n));
            ours_f.push_back(a.faults);
            peer_f.push_back(b.faults);
            // The ratio is taken inside the round, where both sides met much the same load. Its
            // median can therefore differ from the ratio of the two median times.
            ratio.push_back(b.seconds / a.seconds);
        }
        p.ours_seconds = median_of(ours_t);
        p.peer_seconds = median_of(peer_t);
        p.speed_median = median_of(ratio);
        p.speed_min = *std::min_element(ratio.begin(), ratio.end());
        p.speed_max = *std::max_element(ratio.begin(), ratio.end());
        p.ours_faults = median_of(ours_f);
        p.peer_faults = median_of(peer_f);
        // The results stay in the caller's vector; a pair that the filters left out keeps measured
        // false.
        p.measured = true;
        char rate[32] = "";
        if (p.bytes > 0)
            std::snprintf(rate, sizeof rate, "%.0f/%.0f", p.bytes / p.ours_seconds / 1048576,
                          p.bytes / p.peer_seconds / 1048576);
        std::printf("%-28s %-24s %11s %11s %7.2fx %7.2fx %7.2fx %6d %9s", p.name.c_str(),
                    (p.ours_name + " / " + p.peer_name).c_str(), readable_time(p.ours_seconds).c_str(),
                    readable_time(p.peer_seconds).c_str(), p.speed_median, p.speed_min, p.speed_max, rounds, rate);
        if (p.count_faults) std::printf("  faults/iteration %.1f / %.1f", p.ours_faults, p.peer_faults);
        std::printf("\n");
        // Flushed row by row, so that a finished pair shows while the next is still being
        // measured.
        std::fflush(stdout);
    }
    std::printf("speed: the peer's time over ours in one round (above 1: we are faster); median, minimum and\n"
                "maximum over the rounds; ours and peer: median time per iteration. MiB/s: ours/peer.\n");
    std::printf("load average after: %s\n", load_average().c_str());
}
