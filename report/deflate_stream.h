// deflate_stream: compresses the page's data a chunk at a time into raw
// DEFLATE (RFC 1951), which the viewer inflates with the browser's own
// DecompressionStream("deflate-raw").
//
// Built with zlib (MODULETEST_ZLIB), the chunks are compressed for real;
// without it they are DEFLATE's stored blocks, the same format at the size
// of the bytes themselves, so that the report needs nothing beyond the
// standard library and the page works either way. Each chunk is a stream of
// its own (begin .. finish), so the viewer inflates only the chunks it draws.
// Memory is fixed: zlib's state and two areas of 64 KiB.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "report/byte_sink.h"

class deflate_stream {
public:
    // `compress` false writes stored blocks even where zlib is built in.
    explicit deflate_stream(bool compress = true);
    ~deflate_stream();
    deflate_stream(const deflate_stream&) = delete;
    deflate_stream& operator=(const deflate_stream&) = delete;

    // Whether the chunks are compressed (zlib is built in and asked for).
    bool compressing() const { return compressing_; }

    // Starts a chunk whose compressed bytes go to `out`.
    void begin(byte_sink& out);
    void put(const char* bytes, size_t n) {
        if (n <= area_size - input_length_) {
            std::memcpy(input_.get() + input_length_, bytes, n);
            input_length_ += n;
            return;
        }
        put_in_pieces(bytes, n);
    }
    // Ends the chunk: the last block, and everything handed to `out`.
    void finish();

private:
    static constexpr size_t area_size = 65535;  // the largest stored block

    void put_in_pieces(const char* bytes, size_t n);
    void compress_input(bool last);

    struct zlib_state;
    std::unique_ptr<zlib_state> z_;
    bool compressing_;
    byte_sink* out_ = nullptr;
    std::unique_ptr<char[]> input_;
    size_t input_length_ = 0;
    std::unique_ptr<char[]> output_;
};
