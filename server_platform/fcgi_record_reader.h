// fcgi_record_reader: the records of a FastCGI connection (the FastCGI
// specification 1.0, section 3.3), read from a byte stream that arrives in
// pieces of any size. Each record is an 8-byte header (version 1, type,
// request id, content length, padding length, a reserved byte), its content
// and its padding; the reader reports a record once all of it, padding too,
// has arrived, so the next record begins where it stopped. A header whose
// version is not 1 means the stream is not FastCGI (or has lost its
// framing): the reader fails and takes nothing more. What a record's type
// and content mean is the reader's caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum : uint8_t {
    fcgi_begin_request = 1,
    fcgi_abort_request = 2,
    fcgi_end_request = 3,
    fcgi_params = 4,
    fcgi_stdin = 5,
    fcgi_stdout = 6,
    fcgi_stderr = 7,
    fcgi_data = 8,
    fcgi_get_values = 9,
    fcgi_get_values_result = 10,
    fcgi_unknown_type = 11,
};

struct fcgi_record {
    uint8_t type = 0;
    uint16_t request_id = 0;
    // Valid until the next read: in the bytes read was given, or the reader's own.
    const uint8_t* content = nullptr;
    uint16_t length = 0;
};

class fcgi_record_reader {
public:
    enum class status { more, record, failed };

    // Reads from `data` until one record is complete (record), the bytes
    // run out (more) or the stream is not FastCGI (failed); `used` is how
    // many bytes it took. After failed it takes nothing more.
    status read(const uint8_t* data, size_t length, size_t& used, fcgi_record& record);

    // Whether the bytes so far end inside a record, and how many of its
    // header, content and padding bytes are still missing.
    bool inside_record() const { return header_got_ > 0 || in_body_; }
    size_t missing() const;
    const char* why() const { return why_; }

private:
    uint8_t header_[8] = {};
    uint8_t header_got_ = 0;
    bool in_body_ = false;
    bool failed_ = false;
    uint8_t type_ = 0;
    uint16_t request_id_ = 0;
    uint16_t content_length_ = 0;
    uint8_t padding_length_ = 0;
    size_t body_got_ = 0;  // content and padding bytes so far
    std::vector<uint8_t> content_;  // a content split between reads
    const char* why_ = "";
};

// Writes the 8-byte header of a record into `into`.
void fcgi_record_header(uint8_t into[8], uint8_t type, uint16_t request_id, uint16_t content_length,
                        uint8_t padding_length);
