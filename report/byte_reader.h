// byte_reader: the log as a stream of bytes with a little lookahead, for the
// report's scanner (log_scanner).
//
// The log is read in large blocks into one fixed area, so a log of any length
// is read with the same memory. The scanner looks a few bytes ahead (to tell
// "<![CDATA[" from "<!--") and takes runs of plain bytes (character data, a
// CDATA section, a value) straight from the area, a window at a time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

class byte_reader {
public:
    explicit byte_reader(std::FILE* file);

    // The byte `ahead` positions on, or -1 past the end of the file.
    int peek(size_t ahead = 0) {
        if (pos_ + ahead >= len_ && !fill(ahead + 1)) return -1;
        return area_[pos_ + ahead];
    }
    int get() {
        int c = peek();
        if (c >= 0) pos_++;
        return c;
    }
    void skip(size_t n) {
        while (n > 0 && peek() >= 0) {
            size_t k = len_ - pos_ < n ? len_ - pos_ : n;
            pos_ += k;
            n -= k;
        }
    }
    // The next bytes are `text` (which is not consumed).
    bool looking_at(const char* text) {
        for (size_t i = 0; text[i]; ++i) {
            if (peek(i) != static_cast<unsigned char>(text[i])) return false;
        }
        return true;
    }

    // The bytes that the area holds from the position on: at least `want`
    // of them when the file still has that many (fewer only at its end).
    // `n` is how many there are; none at the end of the file.
    const unsigned char* window(size_t& n, size_t want = 1) {
        if (len_ - pos_ < want) fill(want);
        n = len_ - pos_;
        return area_.get() + pos_;
    }
    // Consumes `n` bytes of the window.
    void advance(size_t n) { pos_ += n; }

    bool failed() const { return std::ferror(file_) != 0; }

private:
    static constexpr size_t area_size = 256 * 1024;

    bool fill(size_t want);

    std::FILE* file_;
    std::unique_ptr<unsigned char[]> area_;
    size_t pos_ = 0;
    size_t len_ = 0;
    bool eof_ = false;
};
