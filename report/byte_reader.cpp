// byte_reader: see byte_reader.h. The area is refilled only when the
// lookahead reaches its end; what is left of it moves to the front first.
#include "report/byte_reader.h"

#include <cstring>

byte_reader::byte_reader(std::FILE* file) : file_(file), area_(new unsigned char[area_size]) {}

// Makes `want` bytes (at most a few) available from pos_, if the file has them.
bool byte_reader::fill(size_t want) {
    if (pos_ > 0) {
        std::memmove(area_.get(), area_.get() + pos_, len_ - pos_);
        len_ -= pos_;
        pos_ = 0;
    }
    while (len_ < want && !eof_) {
        size_t n = std::fread(area_.get() + len_, 1, area_size - len_, file_);
        if (n == 0) eof_ = true;
        len_ += n;
    }
    return len_ >= want;
}
