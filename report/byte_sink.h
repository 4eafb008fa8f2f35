// byte_sink: where bytes of the report go. The record reader writes each
// record's text into one (as the log has it); html_text writes HTML into
// one; the page writer's is the page file, the survey's a bounded excerpt
// (report_summary.h) of the failing step and the last debug record.
#pragma once

#include <cstddef>
#include <cstring>

class byte_sink {
public:
    virtual void put(const char* bytes, size_t n) = 0;
    void put(const char* literal) { put(literal, std::strlen(literal)); }

protected:
    ~byte_sink() = default;
};
