// printed_output: what a run prints on standard output, kept for the HTML
// report, which shows it beside the records of the log.
//
// While one exists, `stdout` is a stream of its own (glibc's fopencookie),
// unbuffered, that hands every byte at once, unchanged and in order, to the
// stream the process had as its standard output, and keeps a copy together
// with the number of log records written before it. Standard output stays
// what it is without the report, byte for byte and with the buffering it had,
// however the run ends: everything the program and the modules print goes
// through the one real stream as before. Only the program's -html option
// makes one (html_observer, main/run_reports.h).
//
// The copy is bounded (4 MiB and 262144 pieces); what comes after that is
// passed on all the same, and only counted.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "report/report.h"

class printed_output {
public:
    // `records` is the engine's count of the records written into the log's
    // steps element; it is read at every write.
    explicit printed_output(const unsigned long* records);
    // Puts the process's standard output back.
    ~printed_output();
    printed_output(const printed_output&) = delete;
    printed_output& operator=(const printed_output&) = delete;

    // What is kept, for the report; valid while this object lives and prints nothing more.
    void describe(run_output& run) const;

    static constexpr size_t max_bytes = 4u << 20;
    static constexpr size_t max_pieces = 1u << 18;

private:
    static ssize_t write_through(void* cookie, const char* bytes, size_t n);
    void keep(const char* bytes, size_t n);

    const unsigned long* records_;
    std::FILE* real_ = nullptr;
    std::FILE* stream_ = nullptr;
    std::string bytes_;
    std::vector<printed_piece> pieces_;
    unsigned long long left_out_ = 0;
};
