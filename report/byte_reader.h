// byte_reader: the log as a stream of bytes with a little lookahead, for the
// report's scanner (log_scanner).
//
// The log is read in large blocks into one fixed area, so a log of any length
// is read with the same memory; the scanner looks a few bytes ahead (to tell
// "<![CDATA[" from "<!--", or to find "]]>") and never further.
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
        while (n-- > 0 && get() >= 0) {
        }
    }
    // The next bytes are `text` (which is not consumed).
    bool looking_at(const char* text) {
        for (size_t i = 0; text[i]; ++i) {
            if (peek(i) != static_cast<unsigned char>(text[i])) return false;
        }
        return true;
    }
    bool failed() const { return std::ferror(file_) != 0; }

private:
    static constexpr size_t area_size = 65536;

    bool fill(size_t want);

    std::FILE* file_;
    std::unique_ptr<unsigned char[]> area_;
    size_t pos_ = 0;
    size_t len_ = 0;
    bool eof_ = false;
};
