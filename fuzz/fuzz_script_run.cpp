// Fuzz target: a whole run of the program over an arbitrary script.
//
// Each input is written to "in.xml" in a work folder of this process and run
// exactly as the main routine runs a script given with -in: the program's
// built-in objects (constructed anew, the same set in the same order as
// main/main.cpp: builtin_objects.h), the banner, the engine over a
// 200000-byte work buffer, add_script, run, finish. Every end of
// the run (the normal one, fail, an assertion, expected or not) comes back
// here through the end hook, and must have ended with status 0 or 1 and a log
// that is complete ("</test>\n" at its end).
//
// Then the same input runs again behind as many spaces as put the end of the
// engine's first portion (byte 199999 of the file) before one of its bytes,
// chosen by the input's hash. Spaces before the root change nothing, so when
// the first run passes, the second must pass with the same log: whether a
// valid script passes must not depend on where a portion boundary falls. (The
// other way round they may differ: a run that an expected assertion ends
// never reads the mistakes of a later portion.)
//
// Between runs the process is put back as it was at start-up: the engine gives
// back its buffers and files (release_engine), the registry is emptied, and
// every other allocation the run made is freed without running destructors:
// objects created during a run are never destroyed by design, and a later run
// must not see them. The work folder holds a few scripts for `inc` steps to
// reach: "a.xml" includes "b.xml", "c.xml" includes the input itself.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

#include "builtin_objects.h"
#include "engine/in_process_run.h"
#include "engine/process_end.h"
#include "engine/test.h"
#include "engine/test_engine.h"
#include "engine/test_object.h"
#include "fuzz/guarded_call.h"

// ---------------------------------------------------------------------------
// Allocations made during a run, linked so that they can be freed after it.

namespace {

struct alignas(16) block_header {
    block_header* prev;
    block_header* next;
};

block_header run_blocks = {&run_blocks, &run_blocks};
bool tracking = false;

void* allocate(size_t n) {
    block_header* h = static_cast<block_header*>(std::malloc(sizeof(block_header) + n));
    if (!h) std::abort();
    if (tracking) {
        h->next = &run_blocks;
        h->prev = run_blocks.prev;
        run_blocks.prev->next = h;
        run_blocks.prev = h;
    } else {
        h->prev = h->next = nullptr;
    }
    return h + 1;
}

void release(void* p) {
    if (!p) return;
    block_header* h = static_cast<block_header*>(p) - 1;
    if (h->next) {
        h->prev->next = h->next;
        h->next->prev = h->prev;
    }
    std::free(h);
}

void free_run_blocks() {
    while (run_blocks.next != &run_blocks) {
        block_header* h = run_blocks.next;
        run_blocks.next = h->next;
        std::free(h);
    }
    run_blocks.prev = &run_blocks;
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

// ---------------------------------------------------------------------------
// The run.

namespace {

constexpr uint32_t work_buffer_size = 200000;
const char script_name[] = "in.xml";
const char log_name[] = "out.xml";

void write_file(const char* name, const void* bytes, size_t n) {
    FILE* f = std::fopen(name, "wb");
    if (!f || std::fwrite(bytes, 1, n, f) != n || std::fclose(f) != 0) {
        std::perror(name);
        std::abort();
    }
}

void write_text(const char* name, const char* text) { write_file(name, text, std::strlen(text)); }

std::string work_folder;

void remove_work_folder() {
    for (const char* name : {script_name, log_name, "a.xml", "b.xml", "c.xml"}) unlink((work_folder + "/" + name).c_str());
    rmdir(work_folder.c_str());
}

// The main routine of main/main.cpp for "-in in.xml".
void run_like_main(void*) {
    std::printf("Module Test\n");
    char* work_buffer = new char[work_buffer_size]();
    test_engine* engine = new test_engine(work_buffer, work_buffer_size, log_name);
    engine->add_script(script_name);
    engine->run();
    engine->finish();
    end_process(0);
}

[[noreturn]] void run_broken(const char* what, int status) {
    std::fprintf(stderr, "the run %s (status %d)\n", what, status);
    std::abort();
}

std::string read_log() {
    std::string log;
    FILE* f = std::fopen(log_name, "rb");
    if (!f) return log;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) log.append(chunk, n);
    std::fclose(f);
    // The address that begins a hex-dump record differs from run to run.
    const std::string record = "<dbg><![CDATA[";
    for (size_t at = log.find(record); at != std::string::npos; at = log.find(record, at + 1)) {
        size_t digits = at + record.size(), end = digits;
        while (end < log.size() && std::isxdigit(static_cast<unsigned char>(log[end]))) ++end;
        if (end - digits >= 8 && end < log.size() && log[end] == ':') log.replace(digits, end - digits, "ADDRESS");
    }
    return log;
}

bool log_complete() {
    static const char trailer[] = "</objects>\n</test>\n";
    const long n = sizeof trailer - 1;
    FILE* f = std::fopen(log_name, "rb");
    if (!f) return false;
    char tail[sizeof trailer] = {};
    bool complete = std::fseek(f, -n, SEEK_END) == 0 && std::fread(tail, 1, n, f) == static_cast<size_t>(n) &&
                    std::memcmp(tail, trailer, n) == 0;
    std::fclose(f);
    return complete;
}

// One run over the script `data`; its status, and its log in `log`.
int run_script(const char* data, size_t size, std::string& log) {
    write_file(script_name, data, size);

    tracking = true;
    // Start-up as before main: no engine yet, the registry holds exactly the
    // built-in objects, constructed as main/main.cpp constructs them.
    global_engine = nullptr;
    forget_registered_objects();
    const builtin_objects* builtins = new builtin_objects();
    if (!object_registry || object_registry->size != static_cast<int32_t>(builtin_objects::count) ||
        !builtins->all_registered())
        run_broken("started without exactly the built-in objects", -1);

    int status = -1;
    bool ended = guarded_call(run_like_main, nullptr, &status);
    std::fflush(stdout);
    release_engine(static_cast<test_engine*>(global_engine));
    forget_registered_objects();
    tracking = false;
    free_run_blocks();

    if (!ended) run_broken("returned instead of ending", status);
    if (status != 0 && status != 1) run_broken("ended with a status other than 0 and 1", status);
    if (!log_complete()) run_broken("left an incomplete log", status);
    log = read_log();
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/moduletest-fuzz-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) {
        std::perror("work folder");
        std::abort();
    }
    work_folder = folder;
    std::atexit(remove_work_folder);
    const char head[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    write_text("a.xml", (std::string(head) +
                         "<test><steps><exe obj=\"test_watch\"/><inc file=\"b.xml\"/></steps></test>\n").c_str());
    write_text("b.xml", (std::string(head) + "<test><steps><chk obj=\"test_watch\"><ASSERT/></chk></steps></test>\n").c_str());
    write_text("c.xml", (std::string(head) + "<test><steps><inc file=\"in.xml\"/></steps></test>\n").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::string log;
    int status = run_script(text, size, log);

    // The same script with the first portion ending before its byte `cut`.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    const size_t portion = work_buffer_size - 1;
    size_t cut = size < portion ? hash % (size + 1) : 0;
    // A byte-order mark counts only at the very start: the spaces go after it.
    size_t mark = size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (cut < mark) cut = mark;
    std::string shifted(text, mark);
    shifted.append(portion - cut, ' ');
    shifted.append(text + mark, size - mark);
    std::string shifted_log;
    int shifted_status = run_script(shifted.data(), shifted.size(), shifted_log);
    if (status == 0 && (shifted_status != 0 || log != shifted_log)) {
        std::fprintf(stderr, "status %d, and %d with the portion boundary before byte %zu\n", status, shifted_status, cut);
        run_broken("passed or failed depending on where a portion boundary fell", shifted_status);
    }
    return 0;
}
