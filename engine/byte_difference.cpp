// The byte lines of a failure message (see byte_difference.h).
#include "engine/byte_difference.h"

#include "crypto/hex_digit.h"
#include "engine/actual_call.h"

namespace {

constexpr size_t window_size = 16;    // bytes shown around the first difference
constexpr size_t window_before = 8;   // of them before it
constexpr size_t head_size = 32;      // bytes of each string on its first line
const char label_expected[] = "    expected  ";
const char label_actual[] = "    actual    ";
const char label_text[] = "    text      ";
constexpr size_t label_width = sizeof label_expected - 1;

struct bytes {
    const uint8_t* data;
    size_t length;
    bool has(size_t i) const { return i < length; }
};

void put_hex(std::string& out, uint8_t b) {
    out += lower_hex_digits[b >> 4];
    out += lower_hex_digits[b & 15];
}

void put_number(std::string& out, size_t n) { out += std::to_string(n); }

void put_count(std::string& out, size_t n) {
    put_number(out, n);
    out += n == 1 ? " byte" : " bytes";
}

// A byte of text: printable ASCII stands for itself, the quote and the
// backslash are escaped, so are tab, line feed and carriage return, every
// other byte is \xNN.
void put_text_byte(std::string& out, uint8_t b) {
    switch (b) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: break;
    }
    if (b >= 0x20 && b < 0x7f) {
        out += static_cast<char>(b);
        return;
    }
    out += "\\x";
    put_hex(out, b);
}

bool reads_as_text(uint8_t b) { return (b >= 0x20 && b < 0x7f) || b == '\t' || b == '\n' || b == '\r'; }

void end_line(std::string& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
}

// The first head_size bytes in groups of four, and " ..." when there are more.
void put_head(std::string& out, const char* label, const bytes& s) {
    out += label;
    if (s.length == 0) out += "(none)";
    for (size_t i = 0; i < s.length && i < head_size; ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        put_hex(out, s.data[i]);
    }
    if (s.length > head_size) out += " ...";
    end_line(out);
}

// Whether at least half of the bytes from `from` to `to` of both strings read as text.
bool mostly_text(const bytes& a, const bytes& b, size_t from, size_t to) {
    size_t total = 0, text = 0;
    for (const bytes* s : {&a, &b}) {
        for (size_t i = from; i < to && s->has(i); ++i) {
            ++total;
            if (reads_as_text(s->data[i])) ++text;
        }
    }
    return total > 0 && 2 * text >= total;
}

class window_lines {
public:
    window_lines(const bytes& expected, const bytes& actual, size_t from, size_t to)
        : e_(expected), a_(actual), from_(from), to_(to) {}

    bool differs(size_t i) const { return !e_.has(i) || !a_.has(i) || e_.data[i] != a_.data[i]; }

    void put_hex_rows(std::string& out) const {
        put_hex_row(out, label_expected, e_);
        put_hex_row(out, label_actual, a_);
        out.append(label_width, ' ');
        for (size_t i = from_; i < to_; ++i) {
            if (i > from_) out += ' ';
            out += differs(i) ? "^^" : "  ";
        }
        end_line(out);
    }

    // Each string as quoted text, with a line of carets under the bytes of
    // it that differ (under every character that shows the byte).
    void put_text_rows(std::string& out) const {
        put_text_row(out, label_expected, e_);
        put_text_row(out, label_actual, a_);
    }

private:
    void put_hex_row(std::string& out, const char* label, const bytes& s) const {
        out += label;
        if (!s.has(from_)) out += "(none)";
        for (size_t i = from_; i < to_ && s.has(i); ++i) {
            if (i > from_) out += ' ';
            put_hex(out, s.data[i]);
        }
        end_line(out);
    }

    void put_text_row(std::string& out, const char* label, const bytes& s) const {
        std::string text = "\"", marks = " ";
        bool marked = false;
        for (size_t i = from_; i < to_ && s.has(i); ++i) {
            size_t before = text.size();
            put_text_byte(text, s.data[i]);
            marks.append(text.size() - before, differs(i) ? '^' : ' ');
            marked |= differs(i);
        }
        text += '"';
        out += label;
        out += text;
        end_line(out);
        if (marked) {
            out.append(label_width, ' ');
            out += marks;
            end_line(out);
        }
    }

    const bytes& e_;
    const bytes& a_;
    size_t from_, to_;
};

}  // namespace

std::string byte_difference(bool expected_known, const uint8_t* expected, size_t expected_length,
                            const uint8_t* actual, size_t actual_length) {
    const bytes e{expected, expected ? expected_length : 0};
    const bytes a{actual, actual ? actual_length : 0};
    std::string out;
    if (!expected_known) {
        out += "  bytes of the call: ";
        put_number(out, a.length);
        out += " (the step states none)\n";
        if (a.length == 0) return out;
        put_head(out, label_actual, a);
        size_t shown = a.length < head_size ? a.length : head_size;
        if (mostly_text(a, a, 0, shown)) {
            out += label_text;
            out += '"';
            for (size_t i = 0; i < shown; ++i) put_text_byte(out, a.data[i]);
            out += a.length > head_size ? "\" ..." : "\"";
            end_line(out);
        }
        return out;
    }

    size_t first = 0;
    while (first < e.length && first < a.length && e.data[first] == a.data[first]) ++first;
    if (first == e.length && first == a.length) return out;  // the same bytes

    size_t longer = e.length > a.length ? e.length : a.length;
    // The window begins window_before bytes before the difference, or earlier
    // when the strings end within it, so that it shows as many bytes as it can.
    size_t from = first > window_before ? first - window_before : 0;
    if (longer < window_size) from = 0;
    else if (from > longer - window_size) from = longer - window_size;
    size_t to = from + window_size < longer ? from + window_size : longer;

    out += "  bytes differ at offset ";
    put_number(out, first);
    out += ": expected ";
    put_count(out, e.length);
    out += ", actual ";
    put_count(out, a.length);
    out += '\n';
    if (from > 0 || to < longer) {
        put_head(out, label_expected, e);
        put_head(out, label_actual, a);
    }
    out += "  offsets ";
    put_number(out, from);
    out += " to ";
    put_number(out, to - 1);
    out += ", the differing bytes marked:\n";
    window_lines lines(e, a, from, to);
    lines.put_hex_rows(out);
    if (mostly_text(e, a, from, to)) lines.put_text_rows(out);
    return out;
}

std::string byte_difference(const recorded_call& call) {
    if (!call.known() || !call.bytes_compared()) return std::string();
    const std::vector<uint8_t>& e = call.expected();
    const std::vector<uint8_t>& a = call.actual();
    return byte_difference(call.expected_known(), e.data(), e.size(), a.data(), a.size());
}
