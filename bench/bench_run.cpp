// bench_run: whole runs of moduletest and its start-up, each against its
// floor, in the same run.
//
// Whole runs: generated runs of 1, 10 and 100 MB of script (main.xml read in
// many portions, with part scripts included again and again; see
// script_maker.h), the log written to a file, standard output to /dev/null.
// The floor is a small C program that copies the same bytes (main.xml and
// each part as often as it is included) from file to file with read and
// write; both are started as processes the same way (posix_spawn, waitpid),
// so both figures hold one process start, and both write a new file: the
// output of the iteration before is removed first, outside the timed part
// (truncating a large file costs more than copying it on a file system that
// discards freed blocks at once, as this machine's does). Every run is
// checked first: status 0, and a log that holds every step and ends with the
// objects list.
//
// Start-up: a run of a small script (four steps) against a C program whose
// main returns at once; once with the log of the run before in place (it is
// truncated, as when a user runs the same script again) and once with the
// log removed before each run.
//
// Figures per run: steps per second, cost per step (also with the small
// run's time, the fixed cost of any run, taken off), and the peak resident
// memory of the child process (ru_maxrss, through bench_peak).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pair_reporter.h"
#include "script_maker.h"

namespace {

// Starts `argv` in `folder` with standard output to /dev/null (and standard
// error to `errors` when given) and waits for it; its exit status.
// posix_spawn, so the size of this process does not weigh on the start.
int run_child(const std::string& folder, const std::vector<std::string>& argv, const char* errors = "/dev/null") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The peak resident memory in KiB of a run of `argv`, taken by bench_peak.
long peak_of(const std::string& folder, const std::vector<std::string>& argv) {
    std::vector<std::string> through = {PEAK_PROGRAM};
    through.insert(through.end(), argv.begin(), argv.end());
    std::string report = folder + "/peak.txt";
    if (run_child(folder, through, report.c_str()) != 0) return -1;
    std::string text;
    read_file(report, text);
    return std::strtol(text.c_str(), nullptr, 10);
}

struct run_case {
    std::string name;
    std::string folder;
    std::vector<std::string> ours;
    std::vector<std::string> floor;
    uint64_t steps = 0;
    uint64_t bytes = 0;
    long peak_ours = 0;
    long peak_floor = 0;
};

uint64_t count_of(const std::string& text, const char* what) {
    uint64_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
}

// One run before measuring: it must succeed and log every step.
bool check_case(run_case& c) {
    int status = run_child(c.folder, c.ours);
    std::string log;
    if (status != 0 || !read_file(c.folder + "/log.xml", log)) {
        std::fprintf(stderr, "bench_run: %s: moduletest ended with status %d\n", c.name.c_str(), status);
        return false;
    }
    uint64_t logged = count_of(log, "<exe ") + count_of(log, "<chk ") + count_of(log, "<inc ");
    const char end[] = "</objects>\n</test>\n";
    bool ended = log.size() >= sizeof end - 1 && log.compare(log.size() - (sizeof end - 1), sizeof end - 1, end) == 0;
    if (c.steps && (logged != c.steps || !ended)) {
        std::fprintf(stderr, "bench_run: %s: the log holds %llu steps of %llu\n", c.name.c_str(),
                     static_cast<unsigned long long>(logged), static_cast<unsigned long long>(c.steps));
        return false;
    }
    c.peak_ours = peak_of(c.folder, c.ours);
    c.peak_floor = peak_of(c.folder, c.floor);
    std::printf("%-8s %9llu script bytes, %9llu log bytes, %8llu steps\n", c.name.c_str(),
                static_cast<unsigned long long>(c.bytes), static_cast<unsigned long long>(log.size()),
                static_cast<unsigned long long>(logged));
    return true;
}

// `new_log`: the output of the run before (the log, or the floor's copy) is
// removed first, outside the timed part, so the run creates its output
// instead of truncating the old one.
void measure(benchmark::State& state, run_case* c, bool ours, bool new_log) {
    const std::vector<std::string>& argv = ours ? c->ours : c->floor;
    const std::string log = c->folder + (ours ? "/log.xml" : "/copy.xml");
    for (auto _ : state) {
        if (new_log) {
            state.PauseTiming();
            unlink(log.c_str());
            state.ResumeTiming();
        }
        if (run_child(c->folder, argv) != 0) {
            state.SkipWithError("the child failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->bytes));
    if (c->steps) {
        state.counters["steps"] = static_cast<double>(c->steps);
        state.counters["steps_per_s"] =
            benchmark::Counter(static_cast<double>(c->steps), benchmark::Counter::kIsIterationInvariantRate);
    }
    state.counters["peak_KiB"] = static_cast<double>(ours ? c->peak_ours : c->peak_floor);
}

}  // namespace

int main(int argc, char** argv) {
    // The generated runs go into the build folder, or where BENCH_WORK_DIR
    // says (for instance a tmpfs, to see what the disk adds).
    const char* work_dir = std::getenv("BENCH_WORK_DIR");
    const std::string work = work_dir && *work_dir ? work_dir : BENCH_WORK_DIR;
    mkdir(work.c_str(), 0755);
    static std::vector<run_case> cases;
    const struct {
        const char* name;
        size_t bytes;
    } sizes[] = {{"1MB", 1u << 20}, {"10MB", 10u << 20}, {"100MB", 100u << 20}};
    for (const auto& size : sizes) {
        run_case c;
        c.name = size.name;
        c.folder = work + "/run_" + size.name;
        mkdir(c.folder.c_str(), 0755);
        std::vector<std::string> inputs;
        c.steps = write_run(c.folder, size.bytes, inputs);
        c.ours = {MODULETEST_PROGRAM, "-in", "main.xml", "-out", "log.xml"};
        c.floor = {COPY_PROGRAM, "copy.xml"};
        for (const std::string& input : inputs) {
            struct stat info;
            if (stat(input.c_str(), &info) == 0) c.bytes += static_cast<uint64_t>(info.st_size);
            c.floor.push_back(input);
        }
        cases.push_back(c);
    }
    run_case small;
    small.name = "small";
    small.folder = work + "/small";
    mkdir(small.folder.c_str(), 0755);
    write_file(small.folder + "/script.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<test>\n  <steps>\n"
               "    <exe obj=\"test_watch\"><One/></exe>\n"
               "    <exe obj=\"test_watch\"><Two n=\"2\"/></exe>\n"
               "    <exe obj=\"IRandom\"><Seed/></exe>\n"
               "    <exe obj=\"test_watch\"><Three/></exe>\n"
               "  </steps>\n</test>\n");
    small.ours = {MODULETEST_PROGRAM, "-in", "script.xml", "-out", "log.xml"};
    small.floor = {MINIMAL_PROGRAM};
    small.steps = 4;
    small.bytes = 0;
    cases.push_back(small);

    for (run_case& c : cases)
        if (!check_case(c)) return 1;

    for (run_case& c : cases) {
        bool is_small = c.name == "small";
        std::string group = is_small ? "start" : "run";
        std::vector<benchmark::internal::Benchmark*> marks;
        // Whole runs write into new files on both sides (see the head comment).
        marks.push_back(
            benchmark::RegisterBenchmark((group + "/ours/" + c.name).c_str(), measure, &c, true, !is_small));
        marks.push_back(benchmark::RegisterBenchmark(
            (group + (is_small ? "/minimal/" : "/floor/") + c.name).c_str(), measure, &c, false, !is_small));
        if (is_small) {
            // The same with the log created anew: truncating an existing file
            // costs more than the whole run on some file systems.
            marks.push_back(benchmark::RegisterBenchmark("start/ours/small_new_log", measure, &c, true, true));
            marks.push_back(benchmark::RegisterBenchmark("start/minimal/small_new_log", measure, &c, false, true));
        }
        for (auto* bm : marks) {
            bm->UseRealTime()->Unit(benchmark::kMillisecond);
            if (c.name == "100MB") bm->Iterations(3);
            else bm->MinTime(1.0);
        }
    }
    pair_reporter& reporter = pair_reporter::run_all(argc, argv);

    // Cost per step and peak memory across the sizes. "net" takes the small
    // run's time (process start, log head and end, a new log file) off every
    // run.
    double fixed = 0;
    auto small_figure = reporter.figures().find("start/ours/small_new_log");
    if (small_figure != reporter.figures().end()) fixed = small_figure->second.seconds;
    std::printf("\n%-8s %10s %12s %12s %10s %10s %10s %10s\n", "run", "steps/s", "ns/step", "net ns/step",
                "vs 1MB", "net vs 1MB", "peak KiB", "floor KiB");
    double first_cost = 0, first_net = 0;
    for (const run_case& c : cases) {
        auto f = reporter.figures().find("run/ours/" + c.name);
        if (c.name == "small" || f == reporter.figures().end()) {
            std::printf("%-8s %10s %12s %12s %10s %10s %10ld %10ld\n", c.name.c_str(), "", "", "", "", "",
                        c.peak_ours, c.peak_floor);
            continue;
        }
        double steps = static_cast<double>(c.steps);
        double cost = f->second.seconds / steps * 1e9;
        double net = (f->second.seconds - fixed) / steps * 1e9;
        if (first_cost == 0) {
            first_cost = cost;
            first_net = net;
        }
        std::printf("%-8s %10.0f %12.1f %12.1f %9.2fx %9.2fx %10ld %10ld\n", c.name.c_str(), steps / f->second.seconds,
                    cost, net, cost / first_cost, net / first_net, c.peak_ours, c.peak_floor);
    }
    return 0;
}
