// fcgi_name_values: the name-value pairs of a FastCGI request's PARAMS stream
// (the FastCGI specification 1.0, section 3.4), gathered over the stream's
// records and read when the stream ends. Each length is one byte (below
// 128) or four with the top bit set; a pair whose lengths reach past the end
// of the stream, or a stream larger than the limit, is refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class fcgi_name_values {
public:
    static constexpr size_t max_stream = 65536;

    // Adds the content of one PARAMS record. False when the stream grows
    // over max_stream (it is refused then).
    bool add(const uint8_t* content, size_t length);
    // Reads the pairs of the whole stream. False with the reason in why().
    bool finish();

    // After finish: the value of `name`, or null.
    const std::string* value(const char* name) const;
    size_t count() const { return pairs_.size(); }
    const char* why() const { return why_; }

private:
    std::vector<uint8_t> stream_;
    std::vector<std::pair<std::string, std::string>> pairs_;
    bool refused_ = false;
    const char* why_ = "";
};
