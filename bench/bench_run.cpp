// bench_run: whole runs of moduletest and its start-up, each against its
// floor, in paired rounds (see paired.h).
//
// Whole runs of 1, 10 and 100 MiB of script, the log written to a file,
// standard output to /dev/null, of three inputs (main.xml read in many
// portions):
//   - client: the client's real mix (real_mix.h): the live tests' recordings
//     and the examples, two thirds of the bytes, and generated client
//     sessions; the headline figures;
//   - store: the message store's real mix: its example and generated store
//     sessions;
//   - watch: the short step that the run loop special-cases,
//     `<exe obj="test_watch"/>`, nine steps in ten, with part scripts included
//     again and again (script_maker.h); the figures of the earlier passes.
// The floor is a small C program that copies the same bytes (main.xml and
// each part as often as it is included) from file to file with read and
// write in 64 KiB blocks; both are started as processes the same way
// (posix_spawn, waitpid), so both figures hold one process start, and both
// write a new file: the output of the iteration before is removed first,
// outside the timed part. Every run is checked first: status 0, and a log
// that holds every step and ends with the objects list.
//
// Start-up: a run of a small script (four steps) against a C program whose
// main returns at once, linked the way moduletest is (statically unless
// configured otherwise); once with the log of the run before in place (as
// when a user runs the same script again) and once with the log removed
// before each run.
//
// BENCH_WORK_DIR puts the generated runs elsewhere (a tmpfs, say),
// BENCH_PROGRAM measures another build of moduletest in the same way, and
// BENCH_RECORDINGS names the folder of the live tests' runs (default: this
// build's; bench/run.sh runs the live tests first).
//
// Figures per run: cost per step (also with the small run's time, the fixed
// cost of any run, taken off), and the peak resident memory of the child
// process (ru_maxrss, through bench_peak).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "paired.h"
#include "real_mix.h"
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
    std::string input;  // "client", "store", "watch"; "small" for the start-up
    std::string folder;
    std::vector<std::string> ours;
    std::vector<std::string> floor;
    uint64_t steps = 0;
    uint64_t bytes = 0;
    long peak_ours = 0;
    long peak_floor = 0;
};

// One run before measuring: it must succeed and log every step.
bool check_case(run_case& c) {
    int status = run_child(c.folder, c.ours);
    std::string log;
    if (status != 0 || !read_file(c.folder + "/log.xml", log)) {
        std::fprintf(stderr, "bench_run: %s: moduletest ended with status %d\n", c.name.c_str(), status);
        return false;
    }
    uint64_t logged = steps_at_line_starts(log);
    const char end[] = "</objects>\n</test>\n";
    bool ended = log.size() >= sizeof end - 1 && log.compare(log.size() - (sizeof end - 1), sizeof end - 1, end) == 0;
    if (c.steps && (logged != c.steps || !ended)) {
        std::fprintf(stderr, "bench_run: %s: the log holds %llu steps of %llu\n", c.name.c_str(),
                     static_cast<unsigned long long>(logged), static_cast<unsigned long long>(c.steps));
        return false;
    }
    c.peak_ours = peak_of(c.folder, c.ours);
    c.peak_floor = peak_of(c.folder, c.floor);
    std::printf("%-14s %10llu script bytes, %10llu log bytes, %8llu steps\n", c.name.c_str(),
                static_cast<unsigned long long>(c.bytes), static_cast<unsigned long long>(log.size()),
                static_cast<unsigned long long>(logged));
    return true;
}

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// A side that starts `argv` once an iteration. `new_output`: the output of
// the run before (the log, or the floor's copy) is removed first, outside
// the timed part, so the run creates its output instead of finding the old.
bench_run_fn starts(const run_case* c, bool ours, bool new_output) {
    return [c, ours, new_output](uint64_t n) {
        const std::vector<std::string>& argv = ours ? c->ours : c->floor;
        const std::string output = c->folder + (ours ? "/log.xml" : "/copy.xml");
        double total = 0;
        for (uint64_t i = 0; i < n; ++i) {
            if (new_output) unlink(output.c_str());
            double start = now();
            int status = run_child(c->folder, argv);
            total += now() - start;
            if (status != 0) {
                std::fprintf(stderr, "bench_run: %s: the child ended with status %d\n", c->name.c_str(), status);
                std::exit(1);
            }
        }
        return total;
    };
}

}  // namespace

int main(int argc, char** argv) {
    bench_options options = parse_bench_options(argc, argv);
    // The generated runs go into the build folder, or where BENCH_WORK_DIR
    // says (for instance a tmpfs, to see what the disk adds).
    const char* work_dir = std::getenv("BENCH_WORK_DIR");
    const std::string work = work_dir && *work_dir ? work_dir : BENCH_WORK_DIR;
    // Another build of moduletest can be measured the same way (an earlier
    // commit's, say): BENCH_PROGRAM names it.
    const char* other = std::getenv("BENCH_PROGRAM");
    const std::string program = other && *other ? other : MODULETEST_PROGRAM;
    std::printf("moduletest: %s\n", program.c_str());
    mkdir(work.c_str(), 0755);
    const char* recordings_dir = std::getenv("BENCH_RECORDINGS");
    const std::string recordings = recordings_dir && *recordings_dir ? recordings_dir : BENCH_RECORDINGS;
    std::vector<std::string> skipped;
    const std::vector<recorded_session> recorded =
        load_recorded_sessions(recordings, MODULETEST_SOURCE_DIR "/examples", skipped);
    size_t client_sessions = 0;
    for (const recorded_session& r : recorded) client_sessions += r.store ? 0 : 1;
    std::printf("recorded sessions: %zu of the client, %zu of the store (%s and the examples)\n", client_sessions,
                recorded.size() - client_sessions, recordings.c_str());
    for (const std::string& why : skipped) std::printf("  left out: %s\n", why.c_str());
    if (client_sessions == 0) {
        std::fprintf(stderr, "bench_run: no recorded sessions in %s: run the live tests first "
                             "(ctest -R '^live/', as bench/run.sh does)\n", recordings.c_str());
        return 1;
    }
    static std::vector<run_case> cases;
    const struct {
        const char* name;
        size_t bytes;
    } sizes[] = {{"1MiB", 1u << 20}, {"10MiB", 10u << 20}, {"100MiB", 100u << 20}};
    for (const char* input : {"client", "store", "watch"}) {
        for (const auto& size : sizes) {
            run_case c;
            c.input = input;
            c.name = std::string(input) + "_" + size.name;
            c.folder = work + "/run_" + c.name;
            mkdir(c.folder.c_str(), 0755);
            std::vector<std::string> inputs;
            if (c.input == "watch") {
                c.steps = write_run(c.folder, size.bytes, inputs);
            } else {
                mix_contents contents;
                c.steps = write_real_run(c.folder, size.bytes, recorded, c.input == "client" ? client_mix : store_mix,
                                         contents);
                inputs.push_back(c.folder + "/main.xml");
            }
            c.ours = {program, "-in", "main.xml", "-out", "log.xml"};
            c.floor = {COPY_PROGRAM, "copy.xml"};
            for (const std::string& in : inputs) {
                struct stat info;
                if (stat(in.c_str(), &info) == 0) c.bytes += static_cast<uint64_t>(info.st_size);
                c.floor.push_back(in);
            }
            cases.push_back(c);
        }
    }
    run_case small;
    small.name = "small";
    small.input = "small";
    small.folder = work + "/small";
    mkdir(small.folder.c_str(), 0755);
    write_file(small.folder + "/script.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<test>\n  <steps>\n"
               "    <exe obj=\"test_watch\"/>\n"
               "    <exe obj=\"test_watch\"></exe>\n"
               "    <exe obj=\"IRandom\"/>\n"
               "    <exe obj=\"test_watch\"/>\n"
               "  </steps>\n</test>\n");
    small.ours = {program, "-in", "script.xml", "-out", "log.xml"};
    small.floor = {MINIMAL_PROGRAM};
    small.steps = 4;
    small.bytes = 0;
    cases.push_back(small);

    for (run_case& c : cases)
        if (!check_case(c)) return 1;

    std::vector<bench_pair> pairs;
    for (run_case& c : cases) {
        bool is_small = c.name == "small";
        auto add = [&](const std::string& name, const char* peer_name, bool new_output) {
            bench_pair p;
            p.name = name;
            p.ours_name = "ours";
            p.peer_name = peer_name;
            p.ours = starts(&c, true, new_output);
            p.peer = starts(&c, false, new_output);
            p.bytes = static_cast<double>(c.bytes);
            // Each turn one run of each side; the large runs in fewer rounds.
            if (!is_small) p.iterations = 1;
            if (c.name.find("100MiB") != std::string::npos) p.rounds = 7;
            pairs.push_back(std::move(p));
        };
        if (is_small) {
            add("start/small_old_log", "minimal", false);
            add("start/small_new_log", "minimal", true);
        } else {
            add("run/" + c.name, "copy", true);
        }
    }
    run_pairs(pairs, options);

    // Cost per step and peak memory across the sizes. "net" takes the small
    // run's time (process start, log head and end, a new log file) off every
    // run. Time ratio: ours over the floor's, the median of the rounds and
    // the largest (the speed column above is its inverse).
    double fixed = 0;
    for (const bench_pair& p : pairs)
        if (p.name == "start/small_new_log" && p.measured) fixed = p.ours_seconds;
    std::printf("\n%-14s %10s %10s %12s %12s %10s %10s %10s %10s\n", "run", "time", "worst", "ns/step", "net ns/step",
                "vs 1MiB", "net vs 1MiB", "peak KiB", "floor KiB");
    double first_cost = 0, first_net = 0;
    std::string group;
    for (const run_case& c : cases) {
        const bench_pair* f = nullptr;
        for (const bench_pair& p : pairs)
            if (p.measured && (p.name == "run/" + c.name || (c.name == "small" && p.name == "start/small_new_log")))
                f = &p;
        if (!f) continue;
        if (c.name == "small") {
            std::printf("%-14s %9.2fx %9.2fx %12s %12s %10s %10s %10ld %10ld\n", c.name.c_str(), 1 / f->speed_median,
                        1 / f->speed_min, "", "", "", "", c.peak_ours, c.peak_floor);
            continue;
        }
        double steps = static_cast<double>(c.steps);
        double cost = f->ours_seconds / steps * 1e9;
        double net = (f->ours_seconds - fixed) / steps * 1e9;
        if (c.input != group) {
            group = c.input;
            first_cost = cost;
            first_net = net;
        }
        std::printf("%-14s %9.2fx %9.2fx %12.1f %12.1f %9.2fx %9.2fx %10ld %10ld\n", c.name.c_str(), 1 / f->speed_median,
                    1 / f->speed_min, cost, net, cost / first_cost, net / first_net, c.peak_ours, c.peak_floor);
    }
    // The goal on real steps: a whole 100 MiB run within 8 times the copy.
    for (const bench_pair& p : pairs) {
        if (!p.measured || p.name.find("100MiB") == std::string::npos || p.name.find("watch") != std::string::npos)
            continue;
        double ratio = 1 / p.speed_median;
        std::printf("goal: %s within 8 times the copy: %.2f (worst round %.2f): %s\n", p.name.c_str(), ratio,
                    1 / p.speed_min, ratio <= 8 ? "met" : "not met");
    }
    return 0;
}
