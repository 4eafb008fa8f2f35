// deflate_stream: see deflate_stream.h. Input is gathered into one area and
// compressed an area at a time; zlib's output goes on from a second area.
#include "report/deflate_stream.h"

#include <cstring>

#if MODULETEST_ZLIB
#include <zlib.h>
#endif

#if MODULETEST_ZLIB
struct deflate_stream::zlib_state {
    z_stream stream{};
    bool ready = false;
};
#else
struct deflate_stream::zlib_state {};
#endif

deflate_stream::deflate_stream(bool compress)
    : compressing_(false), input_(new char[area_size]), output_(new char[area_size]) {
#if MODULETEST_ZLIB
    if (compress) {
        z_.reset(new zlib_state());
        // Raw DEFLATE (negative window bits), as DecompressionStream reads
        // it, at level 1, zlib's fastest: the records of a log repeat
        // themselves so much that it takes them to a tenth of their bytes or
        // less already, at the speed the report must be written at. Memory
        // level 6: every chunk clears the hash table, which is then a
        // quarter of the default's, for the same size of page.
        z_->ready = deflateInit2(&z_->stream, 1, Z_DEFLATED, -15, 6, Z_DEFAULT_STRATEGY) == Z_OK;
        compressing_ = z_->ready;
    }
#else
    (void)compress;
#endif
}

deflate_stream::~deflate_stream() {
#if MODULETEST_ZLIB
    if (z_ && z_->ready) deflateEnd(&z_->stream);
#endif
}

void deflate_stream::begin(byte_sink& out) {
    out_ = &out;
    input_length_ = 0;
#if MODULETEST_ZLIB
    if (compressing_) deflateReset(&z_->stream);
#endif
}

void deflate_stream::put_in_pieces(const char* bytes, size_t n) {
    while (n > 0) {
        if (input_length_ == area_size) compress_input(false);
        size_t k = area_size - input_length_ < n ? area_size - input_length_ : n;
        std::memcpy(input_.get() + input_length_, bytes, k);
        input_length_ += k;
        bytes += k;
        n -= k;
    }
}

void deflate_stream::finish() {
    compress_input(true);
    out_ = nullptr;
}

// Hands the gathered input on: through zlib, or as one stored block (the
// last one has its BFINAL bit set; an empty last block ends the stream too).
void deflate_stream::compress_input(bool last) {
#if MODULETEST_ZLIB
    if (compressing_) {
        z_stream& s = z_->stream;
        s.next_in = reinterpret_cast<Bytef*>(input_.get());
        s.avail_in = static_cast<uInt>(input_length_);
        int result;
        do {
            s.next_out = reinterpret_cast<Bytef*>(output_.get());
            s.avail_out = static_cast<uInt>(area_size);
            result = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
            out_->put(output_.get(), area_size - s.avail_out);
        } while (result == Z_OK && (s.avail_out == 0 || (last && result != Z_STREAM_END)));
        input_length_ = 0;
        return;
    }
#endif
    const unsigned char header[5] = {static_cast<unsigned char>(last ? 1 : 0),
                                     static_cast<unsigned char>(input_length_ & 0xFF),
                                     static_cast<unsigned char>(input_length_ >> 8),
                                     static_cast<unsigned char>(~input_length_ & 0xFF),
                                     static_cast<unsigned char>((~input_length_ >> 8) & 0xFF)};
    out_->put(reinterpret_cast<const char*>(header), sizeof header);
    out_->put(input_.get(), input_length_);
    input_length_ = 0;
}
