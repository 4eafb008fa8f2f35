// pair_reporter: collects each benchmark's figure and prints the pairs.
#include "pair_reporter.h"

#include <cstdio>
#include <ostream>

namespace {

// The library gives the adjusted time in the run's own unit, so it is brought to seconds before
// benchmarks with different units are compared: 250 in microseconds becomes 0.00025. Seconds take
// the default branch.
double seconds_of(const benchmark::BenchmarkReporter::Run& run) {
    double t = run.GetAdjustedRealTime();
    switch (run.time_unit) {
        case benchmark::kNanosecond: return t * 1e-9;
        case benchmark::kMicrosecond: return t * 1e-6;
        case benchmark::kMillisecond: return t * 1e-3;
        default: return t;
    }
}

// "group/side/case" into its three parts; false for any other form.
bool split_name(const std::string& name, std::string& group, std::string& side, std::string& rest) {
    // The first two slashes split and later ones stay in the rest: "parse/ours/big/64" gives
    // "parse", "ours" and "big/64".
    size_t a = name.find('/');
    if (a == std::string::npos) return false;
    size_t b = name.find('/', a + 1);
    if (b == std::string::npos) return false;
    group = name.substr(0, a);
    side = name.substr(a + 1, b - a - 1);
    rest = name.substr(b + 1);
    return true;
}

std::string readable_time(double seconds) {
    char text[32];
    if (seconds >= 1) std::snprintf(text, sizeof text, "%.3f s", seconds);
    else if (seconds >= 1e-3) std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    else if (seconds >= 1e-6) std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
    else std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    return text;
}

// Our code, or a variant of it ("ours_portable").
bool is_ours(const std::string& side) { return side == "ours" || side.compare(0, 5, "ours_") == 0; }

}  // namespace

void pair_reporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // Of the aggregates the median alone passes; mean or deviation would overwrite it under
        // the same key.
        bool is_median = run.run_type == Run::RT_Aggregate;
        if (is_median && run.aggregate_name != "median") continue;
        // The key leaves out the repetition suffix, so the repetitions and their median meet in
        // one entry.
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        auto found = figures_.find(name);
        // The map sorts by name, so order_ keeps the order of first appearance. A stored median is
        // not replaced by a plain run; otherwise the latest run wins.
        if (found == figures_.end()) order_.push_back(name);
        else if (found->second.median && !is_median) continue;
        figure& f = figures_[name];
        f.seconds = seconds_of(run);
        f.median = is_median;
        // The entry may still hold the counters of an earlier repetition.
        f.counters.clear();
        for (const auto& counter : run.counters) f.counters[counter.first] = counter.second.value;
    }
}

void pair_reporter::Finalize() {
    ConsoleReporter::Finalize();
    // The usual table goes through the library's stream and the pairs through printf; without the
    // flush they could come out in the wrong order.
    GetOutputStream().flush();
    std::printf("\n%-36s %-16s %12s %12s %9s %9s\n", "pair", "peer", "ours", "peer", "speed", "time");
    for (const std::string& name : order_) {
        std::string group, side, rest;
        if (!split_name(name, group, side, rest) || !is_ours(side)) continue;
        const figure& ours = figures_[name];
        for (const std::string& other : order_) {
            std::string g, s, r;
            // Group and case must both match. A variant such as "ours_portable" gets its own rows
            // against the peers and is not set against "ours".
            if (!split_name(other, g, s, r) || g != group || r != rest || is_ours(s)) continue;
            const figure& peer = figures_[other];
            // With ours at 2 ms and the peer at 5 ms the row ends in 2.50x and 0.40x.
            std::printf("%-36s %-16s %12s %12s %8.2fx %8.2fx\n", (group + "/" + side + "/" + rest).c_str(), s.c_str(),
                        readable_time(ours.seconds).c_str(), readable_time(peer.seconds).c_str(),
                        peer.seconds / ours.seconds, ours.seconds / peer.seconds);
        }
    }
    std::printf("speed: the peer's time over ours (above 1: we are faster); time: ours over the peer's.\n");
    std::fflush(stdout);
}

pair_reporter& pair_reporter::run_all(int argc, char** argv) {
    // Static, so the returned reference outlives the call; a second call would add to the same
    // figures.
    static pair_reporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter;
}
