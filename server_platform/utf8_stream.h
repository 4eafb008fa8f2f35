// utf8_stream: checks that a byte stream is UTF-8 (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF) while it arrives in pieces,
// as the payload of a text message does across its frames. A sequence may be
// cut between two pieces; only the end of the stream must fall between two
// characters.
#pragma once

#include <cstddef>
#include <cstdint>

class utf8_stream {
public:
    // Takes the next piece. False as soon as a byte cannot continue UTF-8
    // (the stream then stays refused until reset).
    bool take(const uint8_t* bytes, size_t length);
    // Whether the stream so far ends between two characters.
    bool complete() const { return remaining_ == 0 && !refused_; }
    void reset() { *this = utf8_stream(); }

private:
    // Continuation bytes still owed by the current character, and the range
    // the next one must fall in (narrower than 80..BF right after a lead
    // byte that rules out overlong forms, surrogates or too large values).
    uint8_t remaining_ = 0;
    uint8_t low_ = 0x80;
    uint8_t high_ = 0xBF;
    bool refused_ = false;
};
