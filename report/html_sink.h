// html_sink: where HTML of the report goes. The page writer's sink is the
// page file; the survey's is a bounded excerpt (report_summary.h) that keeps
// the failing step and the last debug record for the page's summary.
#pragma once

#include <cstddef>
#include <cstring>

class html_sink {
public:
    virtual void put(const char* bytes, size_t n) = 0;
    void put(const char* literal) { put(literal, std::strlen(literal)); }

protected:
    ~html_sink() = default;
};
