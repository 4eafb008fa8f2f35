// html_text: see html_text.h. Plain bytes are passed on in runs; only a
// byte that needs another form, or a multi-byte sequence, breaks a run.
#include "report/html_text.h"

#include <cstdint>
#include <cstring>

#include "crypto/hex_digit.h"

namespace {

// What each byte is: shown as it is (0), a markup character of HTML (1), a
// byte that never shows as itself (2), or the first byte of a sequence (3).
constexpr uint8_t plain = 0, markup = 1, unshown = 2, sequence = 3;

struct byte_classes {
    uint8_t of[256];
    constexpr explicit byte_classes(bool html) : of() {
        for (int c = 0; c < 0x20; ++c) of[c] = unshown;
        of[static_cast<uint8_t>('\t')] = plain;
        of[static_cast<uint8_t>('\n')] = plain;
        of[static_cast<uint8_t>('\r')] = plain;
        of[0x7F] = unshown;
        for (int c = 0x80; c < 0x100; ++c) of[c] = sequence;
        if (html) {
            of[static_cast<uint8_t>('<')] = markup;
            of[static_cast<uint8_t>('>')] = markup;
            of[static_cast<uint8_t>('&')] = markup;
            of[static_cast<uint8_t>('"')] = markup;
        }
    }
};
constexpr byte_classes html_classes(true);
constexpr byte_classes mark_classes(false);

// Whether the eight bytes at p are all plain text of the marks form: no
// byte below 0x20, none at 0x7F or above (white space goes the slow way).
inline bool eight_plain(const unsigned char* p) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    const uint64_t high = 0x8080808080808080ull, low7 = 0x7F7F7F7F7F7F7F7Full, ones = 0x0101010101010101ull;
    const uint64_t seven = x & low7;
    const uint64_t below_space = ~(seven + ones * 0x60) & high;  // 7-bit values below 0x20
    const uint64_t delete_byte = (seven + ones) & high;          // 7-bit values of 0x7F
    return ((x & high) | below_space | delete_byte) == 0;
}

const char* entity_of(unsigned char c) {
    switch (c) {
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '&': return "&amp;";
        default: return "&quot;";
    }
}

}  // namespace

void shown_text::put(byte_sink& to, const char* bytes, size_t n) {
    const uint8_t* classes = form_ == shown_as::html ? html_classes.of : mark_classes.of;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    size_t run = 0;  // start of plain bytes not yet written
    const bool marks = form_ == shown_as::marks;
    if (marks && need_ == 0 && n >= 8) {
        // Mostly every byte is plain: the whole piece at once.
        size_t i = 0;
        while (i + 8 <= n && eight_plain(b + i)) i += 8;
        if (i + 8 > n && eight_plain(b + n - 8)) {
            to.put(bytes, n);
            return;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (need_ == 0) {
            if (marks)
                while (i + 8 <= n && eight_plain(b + i)) i += 8;
            while (i < n && classes[b[i]] == plain) ++i;
            if (i == n) break;
        }
        unsigned char c = b[i];
        if (need_ > 0) {
            if (continues(c)) {
                seq_[have_++] = c;
                if (have_ == need_ + 1) {
                    to.put(reinterpret_cast<const char*>(seq_), have_);
                    have_ = need_ = 0;
                }
                run = i + 1;
                continue;
            }
            end(to);  // not a continuation: the bytes so far are shown, c is read anew
        }
        const uint8_t what = classes[c];
        if (what == plain) continue;
        to.put(bytes + run, i - run);
        run = i + 1;
        if (what == sequence) {
            need_ = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
            if (need_ == 0) {
                show_byte(to, c);
            } else {
                seq_[0] = c;
                have_ = 1;
            }
        } else if (what == markup) {
            to.put(entity_of(c));
        } else {
            show_byte(to, c);
        }
    }
    to.put(bytes + run, n - run);
}

void shown_text::show_unfinished(byte_sink& to) {
    for (unsigned i = 0; i < have_; ++i) show_byte(to, seq_[i]);
    have_ = need_ = 0;
}

// The second byte of a sequence excludes overlong forms, surrogates and
// code points past U+10FFFF.
bool shown_text::continues(unsigned char c) const {
    if (have_ == 1) {
        if (seq_[0] == 0xE0) return c >= 0xA0 && c <= 0xBF;
        if (seq_[0] == 0xED) return c >= 0x80 && c <= 0x9F;
        if (seq_[0] == 0xF0) return c >= 0x90 && c <= 0xBF;
        if (seq_[0] == 0xF4) return c >= 0x80 && c <= 0x8F;
    }
    return c >= 0x80 && c <= 0xBF;
}

// One piece, so that a bounded excerpt takes all of it or nothing.
void shown_text::show_byte(byte_sink& to, unsigned char c) const {
    if (form_ == shown_as::marks) {
        const char mark[3] = {'\x01', lower_hex_digits[c >> 4], lower_hex_digits[c & 0x0F]};
        to.put(mark, sizeof mark);
        return;
    }
    char shown[] = "<span class=\"x\">\\x00</span>";
    const size_t at = sizeof "<span class=\"x\">\\x" - 1;
    shown[at] = lower_hex_digits[c >> 4];
    shown[at + 1] = lower_hex_digits[c & 0x0F];
    to.put(shown, sizeof shown - 1);
}

void html_text::put_whole(byte_sink& to, const char* text) { put_whole(to, text, std::strlen(text)); }

void html_text::put_whole(byte_sink& to, const char* text, size_t n) {
    html_text escaper;
    escaper.put(to, text, n);
    escaper.end(to);
}
