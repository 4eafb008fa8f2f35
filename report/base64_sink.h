// base64_sink: bytes onto another sink as base64 (RFC 4648, with padding),
// the form in which the page carries its compressed data inside a script
// element: no byte of it can end the element or be read as markup, and the
// viewer decodes it with the browser's atob.
#pragma once

#include <cstddef>

#include "report/byte_sink.h"

class base64_sink final : public byte_sink {
public:
    explicit base64_sink(byte_sink& out) : out_(out) {}

    void put(const char* bytes, size_t n) override;
    using byte_sink::put;
    // Writes what is left, padded; the sink can then start anew.
    void finish();

private:
    void encode(const unsigned char* three);
    void flush();

    byte_sink& out_;
    unsigned char carry_[3] = {};
    size_t carried_ = 0;
    char area_[4096];
    size_t used_ = 0;
};
