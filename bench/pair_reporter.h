// pair_reporter: the console reporter of every benchmark program here, which
// also prints, after the usual table, each of our figures beside its peer's.
//
// A benchmark is named "<group>/<side>/<case>": side "ours" (or "ours_..."
// for a variant) is our code, any other side is a peer measured on the same input in the same run. For each
// group and case the table pairs "ours" with every peer and gives the speed
// ratio (the peer's time per iteration over ours: 2.0 means we take half the
// time) and the time ratio (ours over the peer's). With repetitions the
// medians are paired.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class pair_reporter : public benchmark::ConsoleReporter {
public:
    struct figure {
        double seconds = 0;  // real time per iteration
        std::map<std::string, double> counters;
        bool median = false;
    };

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // Every benchmark's figure by its name ("<group>/<side>/<case>").
    const std::map<std::string, figure>& figures() const { return figures_; }

    // Runs the benchmarks selected on the command line with this reporter.
    static pair_reporter& run_all(int argc, char** argv);

private:
    std::map<std::string, figure> figures_;
    std::vector<std::string> order_;
};
