// bench_report: the -html report of a run of a million steps against the run
// itself, in paired rounds (see paired.h), and the page's size.
//
// Inputs, each of about a million steps: the client's real mix
// (real_mix.h: the live tests' recorded sessions and generated ones, which
// pass), and two that fail at their last step (script_maker.h): client
// sessions of real shape (handshakes and masked frames with their bytes,
// every session with other names and payloads; the failing check dumps both
// byte strings), and the short step that most of bench_run's special-cased
// input is. A case of a thousand sessions' steps gives the page that
// report_open.py opens beside the large ones.
//
// Each case's script is run once first (it must end with status 1 and a
// whole log). Then the pair: ours is the report written from that log, by
// bench_report_page (write_html_report, what -html does after the run), the
// peer is the run that writes the log (moduletest -in script.xml -out
// log.xml); both are started as processes the same way (posix_spawn,
// waitpid) and both write a new file. The goal: the report within twice the
// run's time, the page at most 100 bytes a step.
//
// The pages stay in the work folder (BENCH_WORK_DIR, default the build's
// bench/work/report) for report_open.py, which opens them in Chromium.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "paired.h"
#include "real_mix.h"
#include "script_maker.h"

namespace {

// Starts `argv` in `folder` with its output to /dev/null and waits for it;
// its exit status.
int run_child(const std::string& folder, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

long long file_size(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

uint64_t count_of(const std::string& text, const char* what) {
    uint64_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
}

struct report_case {
    std::string name;
    std::string folder;
    std::vector<std::string> run;
    std::vector<std::string> report;
    int status = 1;  // of the run
    uint64_t steps = 0;
    long long log_bytes = 0;
    long long page_bytes = 0;
    bool paired = true;
};

// A side that starts `argv` once an iteration, its output removed first,
// outside the timed part. The run ends with status 1 (its last step fails).
bench_run_fn starts(const report_case* c, const std::vector<std::string>* argv, const char* output, int expected) {
    return [c, argv, output, expected](uint64_t n) {
        const std::string path = c->folder + "/" + output;
        double total = 0;
        for (uint64_t i = 0; i < n; ++i) {
            unlink(path.c_str());
            double start = now();
            int status = run_child(c->folder, *argv);
            total += now() - start;
            if (status != expected) {
                std::fprintf(stderr, "bench_report: %s: %s ended with status %d\n", c->name.c_str(), (*argv)[0].c_str(), status);
                std::exit(1);
            }
        }
        return total;
    };
}

bool prepare(report_case& c, const std::string& script) {
    mkdir(c.folder.c_str(), 0755);
    write_file(c.folder + "/script.xml", script);
    int status = run_child(c.folder, c.run);
    std::string log;
    const char end[] = "</objects>\n</test>\n";
    if (status != c.status || !read_file(c.folder + "/log.xml", log) || log.size() < sizeof end ||
        log.compare(log.size() - (sizeof end - 1), sizeof end - 1, end) != 0) {
        std::fprintf(stderr, "bench_report: %s: the run ended with status %d, not %d with a whole log\n", c.name.c_str(),
                     status, c.status);
        return false;
    }
    c.steps = count_of(log, "\n<exe ") + count_of(log, "\n<chk ") + count_of(log, "\n<inc ");
    if (c.status == 1) c.steps--;  // the error record
    c.log_bytes = static_cast<long long>(log.size());
    if (run_child(c.folder, c.report) != 0) {
        std::fprintf(stderr, "bench_report: %s: no report\n", c.name.c_str());
        return false;
    }
    c.page_bytes = file_size(c.folder + "/page.html");
    std::printf("%-14s %9llu steps, log %11lld bytes (%6.1f a step), page %10lld bytes (%5.1f a step): %s/page.html\n",
                c.name.c_str(), static_cast<unsigned long long>(c.steps), c.log_bytes,
                static_cast<double>(c.log_bytes) / static_cast<double>(c.steps), c.page_bytes,
                static_cast<double>(c.page_bytes) / static_cast<double>(c.steps), c.folder.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench_options options = parse_bench_options(argc, argv);
    const char* work_dir = std::getenv("BENCH_WORK_DIR");
    const std::string work = std::string(work_dir && *work_dir ? work_dir : BENCH_WORK_DIR) + "/report";
    const char* other = std::getenv("BENCH_PROGRAM");
    const std::string program = other && *other ? other : MODULETEST_PROGRAM;
    std::printf("moduletest: %s\n", program.c_str());
    mkdir(std::string(work_dir && *work_dir ? work_dir : BENCH_WORK_DIR).c_str(), 0755);
    mkdir(work.c_str(), 0755);

    // The client's real mix of about a million steps: its size in bytes
    // from the steps a byte of a smaller one has.
    std::vector<std::string> skipped;
    const std::vector<recorded_session> recorded =
        load_recorded_sessions(BENCH_RECORDINGS, MODULETEST_SOURCE_DIR "/examples", skipped);
    mix_contents sample;
    const size_t sample_bytes = 4u << 20;
    make_real_script(sample_bytes, recorded, client_mix, sample);
    std::string real_mix;
    if (sample.total_steps() > 0) {
        mix_contents contents;
        real_mix = make_real_script(static_cast<size_t>(1e6 / static_cast<double>(sample.total_steps()) * sample_bytes),
                                    recorded, client_mix, contents);
    }

    static std::vector<report_case> cases;
    const struct {
        const char* name;
        std::string script;
        int status;
        bool paired;
    } inputs[] = {
        {"client_mix_1M", real_mix, 0, true},
        {"sessions_1M", make_sessions(1000000), 1, true},
        {"watch_1M", make_watch_steps(1000000), 1, true},
        {"sessions_1k", make_sessions(1000), 1, false},
    };
    for (const auto& input : inputs) {
        if (input.script.empty()) {
            std::printf("%-14s left out: no recorded sessions in %s (run the live tests first)\n", input.name, BENCH_RECORDINGS);
            continue;
        }
        report_case c;
        c.name = input.name;
        c.folder = work + "/" + input.name;
        c.run = {program, "-in", "script.xml", "-out", "log.xml"};
        c.report = {REPORT_PROGRAM, "log.xml", "page.html"};
        c.status = input.status;
        c.paired = input.paired;
        if (!prepare(c, input.script)) return 1;
        cases.push_back(c);
    }

    std::vector<bench_pair> pairs;
    for (report_case& c : cases) {
        if (!c.paired) continue;
        bench_pair p;
        p.name = "report/" + c.name;
        p.ours_name = "report";
        p.peer_name = "run";
        p.ours = starts(&c, &c.report, "page.html", 0);
        p.peer = starts(&c, &c.run, "log.xml", c.status);
        p.bytes = static_cast<double>(c.log_bytes);
        p.iterations = 1;
        p.rounds = 7;
        pairs.push_back(std::move(p));
    }
    run_pairs(pairs, options);

    // The goals: the report within twice the run's time (the time ratio is
    // the report's over the run's: the median of the rounds and the worst),
    // at most 100 bytes of page a step.
    std::printf("\n%-14s %10s %10s %12s %12s %12s\n", "log", "time", "worst", "report ns", "run ns", "page B/step");
    for (const bench_pair& p : pairs) {
        if (!p.measured) continue;
        const report_case* c = nullptr;
        for (const report_case& k : cases)
            if (p.name == "report/" + k.name) c = &k;
        double steps = static_cast<double>(c->steps);
        std::printf("%-14s %9.2fx %9.2fx %12.1f %12.1f %12.1f\n", c->name.c_str(), 1 / p.speed_median, 1 / p.speed_min,
                    p.ours_seconds / steps * 1e9, p.peer_seconds / steps * 1e9, static_cast<double>(c->page_bytes) / steps);
    }
    return 0;
}
