// html_text: see html_text.h. Plain bytes are passed on in runs; only a
// byte that needs an entity, or a multi-byte sequence, breaks a run.
#include "report/html_text.h"

#include <cstring>

#include "crypto/hex_digit.h"

void html_text::put(html_sink& to, const char* bytes, size_t n) {
    size_t run = 0;  // start of plain bytes not yet written
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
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
        if (c >= 0x80) {
            to.put(bytes + run, i - run);
            run = i + 1;
            need_ = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
            if (need_ == 0) {
                show_byte(to, c);
            } else {
                seq_[0] = c;
                have_ = 1;
            }
            continue;
        }
        const char* entity = nullptr;
        if (c == '<') entity = "&lt;";
        else if (c == '>') entity = "&gt;";
        else if (c == '&') entity = "&amp;";
        else if (c == '"') entity = "&quot;";
        else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) entity = "";
        if (!entity) continue;
        to.put(bytes + run, i - run);
        run = i + 1;
        if (*entity) {
            to.put(entity);
        } else {
            show_byte(to, c);
        }
    }
    to.put(bytes + run, n - run);
}

void html_text::end(html_sink& to) {
    for (unsigned i = 0; i < have_; ++i) show_byte(to, seq_[i]);
    have_ = need_ = 0;
}

void html_text::put_whole(html_sink& to, const char* text) {
    html_text escaper;
    escaper.put(to, text, std::strlen(text));
    escaper.end(to);
}

// The second byte of a sequence excludes overlong forms, surrogates and
// code points past U+10FFFF.
bool html_text::continues(unsigned char c) const {
    if (have_ == 1) {
        if (seq_[0] == 0xE0) return c >= 0xA0 && c <= 0xBF;
        if (seq_[0] == 0xED) return c >= 0x80 && c <= 0x9F;
        if (seq_[0] == 0xF0) return c >= 0x90 && c <= 0xBF;
        if (seq_[0] == 0xF4) return c >= 0x80 && c <= 0x8F;
    }
    return c >= 0x80 && c <= 0xBF;
}

// One piece, so that a bounded excerpt takes all of it or nothing.
void html_text::show_byte(html_sink& to, unsigned char c) {
    char shown[] = "<span class=\"x\">\\x00</span>";
    const size_t at = sizeof "<span class=\"x\">\\x" - 1;
    shown[at] = lower_hex_digits[c >> 4];
    shown[at + 1] = lower_hex_digits[c & 0x0F];
    to.put(shown, sizeof shown - 1);
}
