// The program's entry: the built-in test objects, the command line, and the
// run over all scripts.
//
// The built-in objects are static objects of this one file, so they are
// constructed before main in the order written here and destroyed at exit in
// reverse order. They register by name but are never listed in the log: the
// engine does not exist yet when they are constructed.
#include <cstdio>
#include <cstring>

#include "doubles/test_random.h"
#include "doubles/test_websocket_client.h"
#include "engine/command_line.h"
#include "engine/junit_report.h"
#include "engine/process_end.h"
#include "engine/test_engine.h"
#include "engine/test_watch.h"
#include "engine/warnings.h"
#include "msg_store/test_msg_store.h"

// Built-in objects, in this order: "test_watch", "test_msg_store", "IRandom",
// "TestWebsocketClient".
static test_watch builtin_test_watch;
static test_msg_store builtin_test_msg_store;
static TestRandom builtin_random;
static TestWebsocketClient builtin_websocket_client;

namespace {

constexpr uint32_t work_buffer_size = 200000;

// Whether a debugger is attached to this process (Linux: a tracer is named in
// /proc/self/status).
bool debugger_attached() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

void print_usage() {
    std::printf(
        "usage: moduletest [-in SCRIPT...] [-out LOG] [-html REPORT] [-junit FILE] [-strict] [-debug]\n"
        "  -in SCRIPT...  run these scripts in order (the list ends at the next\n"
        "                 argument that begins with '-'; only the first -in counts)\n"
        "  -out LOG       write the result log to LOG (default out.xml)\n"
        "  -html REPORT   also write the log as a self-contained HTML report\n"
        "  -junit FILE    also write the result as a JUnit XML file for CI servers\n"
        "                 (one testcase per script; -junit-suite NAME names the suite)\n"
        "  -strict        fail on every warning (a mistake the run could go past)\n"
        "  -debug         wait for a debugger to attach before starting\n"
        "  -h, -help, --help  print this text\n"
        "exit status: 0 when all scripts ran (or an expected assertion ended the\n"
        "run), 1 after the first failure, printed as \"Error: <cause>\".\n"
        "See README.md for how to write scripts and read the log.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("Module Test\n");

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-help") == 0 ||
            std::strcmp(argv[i], "--help") == 0) {
            print_usage();
            end_process(0);
        }
    }

    command_line_use use(argc, argv);
    const char* log_name = "out.xml";
    const char* html_name = nullptr;
    const char* junit_name = nullptr;
    const char* junit_suite = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char** value = std::strcmp(argv[i], "-out") == 0     ? &log_name
                             : std::strcmp(argv[i], "-html") == 0  ? &html_name
                             : std::strcmp(argv[i], "-junit") == 0 ? &junit_name
                             : std::strcmp(argv[i], "-junit-suite") == 0 ? &junit_suite
                                                                          : nullptr;
        if (value && i + 1 < argc) {
            use.take(i);
            *value = argv[++i];
            use.take(i);
        } else if (std::strcmp(argv[i], "-strict") == 0) {
            use.take(i);
            set_strict(true);
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-debug") == 0) {
            use.take(i);
            while (!debugger_attached()) {
            }
            break;
        }
    }

    // The scripts of the first -in.
    int first_script = argc, script_end = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-in") == 0) {
            use.take(i);
            first_script = i + 1;
            for (script_end = first_script; script_end < argc && argv[script_end][0] != '-'; ++script_end) {
                use.take(script_end);
            }
            break;
        }
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-debug") == 0) use.take(i);  // only the first one waits; none is unknown

    // Kept to the end of the process: the JUnit file is written last, in end_process.
    junit_report* junit = nullptr;
    if (junit_name) {
        junit = new junit_report(junit_name, junit_suite,
                                 std::vector<const char*>(argv + first_script, argv + script_end), log_name,
                                 html_name);
    }

    char* work_buffer = new char[work_buffer_size];
    test_engine* engine = new test_engine(work_buffer, work_buffer_size, log_name, junit);
    engine->set_html_report(html_name);

    for (int i = first_script; i < script_end; ++i) engine->add_script(argv[i]);
    use.warn_unused(first_script < script_end);

    engine->run();
    engine->finish();
    end_process(0);
}
