// bench_corpus: writes one whole run of the benchmarks' inputs into a folder,
// for the instruction counts (bench/breakdown.sh runs moduletest on it under
// callgrind) and for anyone who wants to look at or run the input by hand.
//
//   bench_corpus FOLDER MIB [STREAMS]
//
// STREAMS: "client" (default: the client's real mix of real_mix.h, its
// recorded and generated sessions), "store" (the store's: its example and
// generated sessions), one stream alone ("recorded", "generated-client",
// "generated-store"), or "watch" (the short step the run loop special-cases,
// script_maker.h: main.xml including part scripts). The
// recorded sessions come from BENCH_RECORDINGS (default: the live tests'
// runs of this build folder) and the examples of the source tree. Prints the
// script bytes, the steps and what went in.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "real_mix.h"
#include "script_maker.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER MIB [client|store|recorded|generated-client|generated-store|watch]\n",
                     argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const double mib = std::atof(argv[2]);
    const std::string what = argc > 3 ? argv[3] : "client";
    if (mib <= 0) {
        std::fprintf(stderr, "%s: the size must be a positive number of MiB\n", argv[0]);
        return 2;
    }
    mkdir(folder.c_str(), 0755);
    const size_t bytes = static_cast<size_t>(mib * 1024 * 1024);
    if (what == "watch") {
        std::vector<std::string> inputs;
        uint64_t steps = write_run(folder, bytes, inputs);
        std::printf("watch: %llu steps in main.xml and %zu inclusions of part scripts\n",
                    static_cast<unsigned long long>(steps), inputs.size() - 1);
        return 0;
    }
    unsigned streams = 0;
    if (what == "client") streams = client_mix;
    else if (what == "store") streams = store_mix;
    else if (what == "recorded") streams = mix_recorded;
    else if (what == "generated-client") streams = mix_client;
    else if (what == "generated-store") streams = mix_store;
    else {
        std::fprintf(stderr, "%s: unknown input %s (client, store, recorded, generated-client, generated-store, watch)\n",
                     argv[0], what.c_str());
        return 2;
    }
    const char* dir = std::getenv("BENCH_RECORDINGS");
    std::vector<std::string> skipped;
    std::vector<recorded_session> recorded =
        load_recorded_sessions(dir && *dir ? dir : BENCH_RECORDINGS, MODULETEST_SOURCE_DIR "/examples", skipped);
    if ((streams & mix_recorded) && recorded.empty()) {
        std::fprintf(stderr, "%s: no recorded sessions in %s (run the live tests first: ctest -R '^live/')\n", argv[0],
                     dir && *dir ? dir : BENCH_RECORDINGS);
        return 1;
    }
    for (const std::string& why : skipped) std::printf("left out: %s\n", why.c_str());
    mix_contents contents;
    uint64_t steps = write_real_run(folder, bytes, recorded, streams, contents);
    std::printf("%s: %llu steps\n", what.c_str(), static_cast<unsigned long long>(steps));
    for (int s = 0; s < 3; ++s)
        if (contents.sessions[s])
            std::printf("  %-8s %6llu sessions %10llu bytes %8llu steps\n", stream_name(s),
                        static_cast<unsigned long long>(contents.sessions[s]),
                        static_cast<unsigned long long>(contents.bytes[s]),
                        static_cast<unsigned long long>(contents.steps[s]));
    return 0;
}
