// paired: the measuring loop of every benchmark program here. Each figure is
// our code beside a peer on the same input, the two sides measured in turns
// in the same run, so that whatever else the machine does weighs on both
// alike.
//
// A pair is measured in rounds. A round times the same number of iterations
// of each side, one right after the other, ours first in every other round
// and the peer first in the rest, and gives the ratio of the two times. The
// number of iterations is chosen first so that one side's turn lasts about
// --turn-ms. The table gives each side's median time per iteration and the
// median, minimum and maximum of the ratios over the rounds, and the load
// average of the machine before and after.
//
//   program [--filter=TEXT] [--rounds=N] [--turn-ms=MS] [--list]
//
// --filter keeps the pairs whose "<group>/<case>/<ours>/<peer>/" contains
// TEXT (several --filter: any); --list shows those names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One side of a pair: runs `iterations` iterations and gives the seconds they
// took (a side may leave its own preparation out of that time).
using bench_run_fn = std::function<double(uint64_t iterations)>;

// A side whose every iteration is timed as a whole.
bench_run_fn timed(std::function<void()> iteration);

struct bench_pair {
    std::string name;       // "<group>/<case>"
    std::string ours_name;  // "ours", or a variant such as "ours_portable"
    std::string peer_name;  // "pugixml", "openssl", "copy"...
    bench_run_fn ours;
    bench_run_fn peer;
    double bytes = 0;           // per iteration, for MiB/s (0: not shown)
    uint64_t iterations = 0;    // per turn; 0: chosen from --turn-ms
    int rounds = 0;             // 0: --rounds
    bool count_faults = false;  // show this process's minor page faults per iteration
    // Filled in by run_pairs().
    double ours_seconds = 0;    // median per iteration
    double peer_seconds = 0;
    double speed_median = 0;    // the peer's time over ours: above 1, we are faster
    double speed_min = 0;
    double speed_max = 0;
    double ours_faults = 0;     // minor page faults per iteration (median)
    double peer_faults = 0;
    bool measured = false;
};

struct bench_options {
    std::vector<std::string> filters;
    int rounds = 15;
    double turn_seconds = 0.05;
    bool list = false;
};

// Reads the options above; unknown ones end the program with a message.
bench_options parse_bench_options(int argc, char** argv);

// Measures every pair the options select and prints the table.
void run_pairs(std::vector<bench_pair>& pairs, const bench_options& options);

// "0.42 0.50 0.61" of /proc/loadavg: the load averages over 1, 5 and 15 minutes.
std::string load_average();

std::string readable_time(double seconds);
