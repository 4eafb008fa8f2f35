// html_report: the result log as one self-contained HTML page.
//
// The log is read as a stream by a small, forgiving XML scanner (log_scanner):
// it keeps only the names of the open elements, passes names, attribute values
// and text on in pieces, and closes what a truncated or broken log leaves open.
// report_pass listens to it twice: the survey pass learns the summary, the
// lanes (from the objects list at the end, then the names that only steps
// use) and the failing step; the writing pass writes one table row per record.
// Memory is fixed: lookahead, the open-element names, the lanes and a few
// bounded excerpts. The page's layout and wording follow test.xsl, which
// renders the same report from the log in a browser.
#include "engine/html_report.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "crypto/hex_digit.h"
#include "engine/bounded.h"
#include "xml/xml_escapes.h"

namespace {

// ---------------------------------------------------------------------------
// Input: the log as bytes with a little lookahead.

class byte_reader {
public:
    explicit byte_reader(std::FILE* file) : file_(file), area_(new unsigned char[area_size]) {}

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
    bool looking_at(const char* text) {
        for (size_t i = 0; text[i]; ++i) {
            if (peek(i) != static_cast<unsigned char>(text[i])) return false;
        }
        return true;
    }
    bool failed() const { return std::ferror(file_) != 0; }

private:
    static constexpr size_t area_size = 65536;

    // Makes `want` bytes (at most a few) available from pos_, if the file has them.
    bool fill(size_t want) {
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

    std::FILE* file_;
    std::unique_ptr<unsigned char[]> area_;
    size_t pos_ = 0;
    size_t len_ = 0;
    bool eof_ = false;
};

// ---------------------------------------------------------------------------
// The scanner and what it reports.

constexpr size_t name_size = 256;      // bytes kept of a name; longer ones end in "..."
constexpr unsigned named_levels = 64;  // open elements whose names are kept

enum class end_kind { end_tag, self_closed, implied };

class log_events {
public:
    virtual void element_start(const char* name) = 0;  // the element is on the stack already
    virtual void attribute_start(const char* name) = 0;
    virtual void attribute_bytes(const char* bytes, size_t n) = 0;  // entities decoded
    virtual void attribute_end() = 0;
    virtual void start_tag_end(bool empty) = 0;
    virtual void element_end(end_kind how) = 0;  // the element is still on the stack
    virtual void text(const char* bytes, size_t n) = 0;  // character data as it stands, or CDATA content

protected:
    ~log_events() = default;
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_byte(int c) {
    return c > 0 && !is_space(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' && c != '\'';
}

bool is_hex_digit(char c) { return hex_digit_value(c) != not_hex_digit; }

// Encodes a code point as UTF-8 into `out` (4 bytes); 0 for one XML cannot hold.
size_t put_utf8(uint32_t cp, char* out) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// A forgiving reader of the log's XML. It never stops early: a '<' that
// starts no tag is text, an end tag closes the innermost open element of its
// name (and those inside it), an end tag that matches nothing is text, and at
// the end of the file every open element is closed as `implied`.
class log_scanner {
public:
    log_scanner(std::FILE* file, log_events& events) : in_(file), events_(events), names_(new char[named_levels][name_size]) {}

    void run() {
        for (;;) {
            int c = in_.peek();
            if (c < 0) break;
            if (c == '<') {
                markup();
            } else {
                char_data();
            }
        }
        while (depth_ > 0) pop(end_kind::implied);
    }

    unsigned depth() const { return depth_; }
    // The name of the open element at `level` (1 = top level); "" when not kept.
    const char* name_at(unsigned level) const {
        return level >= 1 && level <= depth_ && level <= named_levels ? names_[level - 1] : "";
    }
    bool read_failed() const { return in_.failed(); }

private:
    // '<' at the current position: a CDATA section, a comment, a processing
    // instruction or declaration, an end tag, a start tag, or plain text.
    void markup() {
        if (in_.looking_at("<![CDATA[")) {
            in_.skip(9);
            cdata();
        } else if (in_.looking_at("<!--")) {
            in_.skip(4);
            skip_past("-->");
        } else if (in_.peek(1) == '?' || in_.peek(1) == '!') {
            skip_past(">");
        } else if (in_.peek(1) == '/') {
            end_tag();
        } else if (is_name_byte(in_.peek(1))) {
            start_tag();
        } else {
            in_.get();
            events_.text("<", 1);
        }
    }

    // Character data up to the next '<' or the end of the file, in pieces.
    void char_data() {
        char chunk[4096];
        size_t n = 0;
        int c;
        while ((c = in_.peek()) >= 0 && c != '<') {
            chunk[n++] = static_cast<char>(in_.get());
            if (n == sizeof chunk) {
                events_.text(chunk, n);
                n = 0;
            }
        }
        if (n > 0) events_.text(chunk, n);
    }

    // The content of a CDATA section, after "<![CDATA[", up to and past "]]>".
    void cdata() {
        char chunk[4096];
        size_t n = 0;
        while (in_.peek() >= 0 && !in_.looking_at("]]>")) {
            chunk[n++] = static_cast<char>(in_.get());
            if (n == sizeof chunk) {
                events_.text(chunk, n);
                n = 0;
            }
        }
        if (n > 0) events_.text(chunk, n);
        in_.skip(3);
    }

    void skip_past(const char* end) {
        while (in_.peek() >= 0 && !in_.looking_at(end)) in_.get();
        in_.skip(std::strlen(end));
    }

    void skip_spaces() {
        while (is_space(in_.peek())) in_.get();
    }

    // A name of any length; keeps name_size - 1 bytes, a cut one ending in "...".
    void read_name(char* area) {
        size_t n = 0;
        bool cut = false;
        while (is_name_byte(in_.peek())) {
            int c = in_.get();
            if (n < name_size - 4) {
                area[n++] = static_cast<char>(c);
            } else {
                cut = true;
            }
        }
        if (cut) {
            std::memcpy(area + n, "...", 3);
            n += 3;
        }
        area[n] = 0;
    }

    // "<name", attributes, then ">" or "/>". A start tag cut by '<' or the end
    // of the file counts as ended there.
    void start_tag() {
        in_.get();
        char name[name_size];
        read_name(name);
        push(name);
        events_.element_start(name);
        for (;;) {
            skip_spaces();
            int c = in_.peek();
            if (c < 0 || c == '<') {
                events_.start_tag_end(false);
                return;
            }
            if (c == '>') {
                in_.get();
                events_.start_tag_end(false);
                return;
            }
            if (c == '/') {
                in_.get();
                if (in_.peek() == '>') {
                    in_.get();
                    events_.start_tag_end(true);
                    pop(end_kind::self_closed);
                    return;
                }
                continue;
            }
            if (!is_name_byte(c)) {
                in_.get();  // a stray '=' or quote
                continue;
            }
            char attribute[name_size];
            read_name(attribute);
            events_.attribute_start(attribute);
            skip_spaces();
            if (in_.peek() == '=') {
                in_.get();
                skip_spaces();
                int quote = in_.peek();
                if (quote == '"' || quote == '\'') {
                    in_.get();
                    attribute_value(quote);
                } else {
                    attribute_value(0);
                }
            }
            events_.attribute_end();
        }
    }

    // An attribute value up to its closing quote (0: unquoted, up to a space
    // or the tag's end), with entity references decoded. A '<' ends any value:
    // the log never has one unescaped there.
    void attribute_value(int quote) {
        char chunk[4096];
        size_t n = 0;
        for (;;) {
            int c = in_.peek();
            if (c < 0 || c == '<') break;
            if (quote != 0 && c == quote) {
                in_.get();
                break;
            }
            if (quote == 0 && (is_space(c) || c == '>' || (c == '/' && in_.peek(1) == '>'))) break;
            in_.get();
            if (c == '&') {
                n += entity(chunk + n);
            } else {
                chunk[n++] = static_cast<char>(c);
            }
            if (n > sizeof chunk - 16) {
                events_.attribute_bytes(chunk, n);
                n = 0;
            }
        }
        if (n > 0) events_.attribute_bytes(chunk, n);
    }

    // After '&': a character or entity reference, decoded into `out` (at most
    // 12 bytes); one that is not understood stays as it stands.
    size_t entity(char* out) {
        char ref[10];
        size_t n = 0;
        while (n < sizeof ref && (std::isalnum(in_.peek()) || in_.peek() == '#')) ref[n++] = static_cast<char>(in_.get());
        if (in_.peek() == ';') {
            uint32_t cp = 0;
            bool known = true;
            if (n == 3 && std::memcmp(ref, "amp", 3) == 0) {
                cp = '&';
            } else if (n == 2 && std::memcmp(ref, "lt", 2) == 0) {
                cp = '<';
            } else if (n == 2 && std::memcmp(ref, "gt", 2) == 0) {
                cp = '>';
            } else if (n == 4 && std::memcmp(ref, "quot", 4) == 0) {
                cp = '"';
            } else if (n == 4 && std::memcmp(ref, "apos", 4) == 0) {
                cp = '\'';
            } else if (n >= 2 && ref[0] == '#') {
                bool hex = ref[1] == 'x' || ref[1] == 'X';
                size_t i = hex ? 2 : 1;
                known = i < n;
                for (; i < n && known; ++i) {
                    unsigned d = hex_digit_value(ref[i]);
                    if (d >= (hex ? 16u : 10u)) known = false;
                    cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                    if (cp > 0x10FFFF) known = false;
                }
            } else {
                known = false;
            }
            size_t k = known ? put_utf8(cp, out) : 0;
            if (k > 0) {
                in_.get();
                return k;
            }
        }
        out[0] = '&';
        std::memcpy(out + 1, ref, n);
        return n + 1;
    }

    // "</name>": closes the innermost open element of that name.
    void end_tag() {
        in_.skip(2);
        char name[name_size];
        read_name(name);
        int c;
        while ((c = in_.peek()) >= 0 && c != '>' && c != '<') in_.get();
        if (c == '>') in_.get();
        if (depth_ > named_levels) {
            pop(end_kind::end_tag);  // names this deep are not kept: take it as matching
            return;
        }
        for (unsigned level = depth_; level >= 1; --level) {
            if (std::strcmp(names_[level - 1], name) == 0) {
                while (depth_ > level) pop(end_kind::implied);
                pop(end_kind::end_tag);
                return;
            }
        }
        events_.text("</", 2);
        events_.text(name, std::strlen(name));
        events_.text(">", 1);
    }

    void push(const char* name) {
        depth_++;
        if (depth_ <= named_levels) copy_into(names_[depth_ - 1], name_size, name);
    }

    void pop(end_kind how) {
        events_.element_end(how);
        depth_--;
    }

    byte_reader in_;
    log_events& events_;
    unsigned depth_ = 0;
    std::unique_ptr<char[][name_size]> names_;
};

// ---------------------------------------------------------------------------
// What the survey pass learns and the writing pass uses.

constexpr size_t max_lanes = 64;       // lanes of their own; further objects share one more
constexpr size_t max_candidates = 128;  // names met in steps before the objects list
constexpr size_t excerpt_size = 4096;   // HTML kept of the failing step and the last debug record
constexpr size_t short_size = 1024;     // cause and script name of the error record
const char neutral_colour[] = "dddddd";

struct lane {
    char name[name_size];
    char colour[7];
};

struct excerpt {
    char html[excerpt_size];
    size_t length = 0;
    bool cut = false;

    excerpt() = default;
    excerpt(const excerpt&) = delete;
    // Copies only the bytes in use: one is taken at the end of every record.
    excerpt& operator=(const excerpt& other) {
        std::memcpy(html, other.html, other.length);
        length = other.length;
        cut = other.cut;
        return *this;
    }
    void clear() {
        length = 0;
        cut = false;
    }
    // Takes a piece whole or not at all, so an entity is never cut.
    void take(const char* bytes, size_t n) {
        if (cut) return;
        if (n > excerpt_size - length) {
            cut = true;
            return;
        }
        std::memcpy(html + length, bytes, n);
        length += n;
    }
};

struct report_summary {
    unsigned long records = 0;  // everything inside the steps element
    unsigned long steps = 0;    // records other than debug records and the error record
    unsigned long debug_records = 0;
    unsigned long objects = 0;  // entries of the objects list besides the engine's own
    unsigned long unlisted = 0; // lanes of names that the objects list lacks
    bool complete = false;      // the trailer was read

    lane lanes[max_lanes + 1];
    size_t lane_count = 0;      // including the shared lane when there is one
    bool shared_lane = false;   // the last lane collects the objects past max_lanes

    unsigned long error_record = 0;  // record number, 0: none
    char cause[short_size] = "";
    bool has_cause = false;
    char file[short_size] = "";
    unsigned long failing_record = 0;   // the last step before the error record
    unsigned long failing_step = 0;     // its step number
    unsigned long actual_record = 0;    // a debug record right before the error record
    bool expected_assertion = false;    // the last step was <chk obj="test_watch"><ASSERT/></chk>
    excerpt failing_html;
    excerpt actual_html;
};

// Exactly six hexadecimal digits, or the neutral colour.
void take_colour(char* out, const char* value) {
    bool ok = std::strlen(value) == 6;
    for (size_t i = 0; ok && i < 6; ++i) ok = is_hex_digit(value[i]);
    copy_into(out, 7, ok ? value : neutral_colour);
}

// A debug record made by test_hexdump: "ADDRESS: hh hh ..." with 1 to 16 bytes.
bool is_hex_line(const char* text, size_t n) {
    size_t i = 0;
    while (i < n && is_hex_digit(text[i])) i++;
    if (i == 0 || i > 16 || i + 2 > n || text[i] != ':' || text[i + 1] != ' ') return false;
    i += 2;
    for (unsigned bytes = 0;; ++bytes) {
        if (bytes == 16 || i + 2 > n) return false;
        if (!is_hex_digit(text[i]) || !is_hex_digit(text[i + 1])) return false;
        i += 2;
        if (i == n) return true;
        if (text[i] != ' ') return false;
        i++;
    }
}

// ---------------------------------------------------------------------------
// The listener of both passes.

const char page_style[] =
    "body{font:14px/1.35 system-ui,sans-serif;margin:0;color:#111;background:#fff}\n"
    ".summary{padding:10px 16px;border-bottom:4px solid #888;background:#f4f4f4}\n"
    ".summary.passed{border-color:#2a8a2a;background:#eef8ee}\n"
    ".summary.failed{border-color:#c00000;background:#fdeaea}\n"
    ".summary.incomplete{border-color:#d08000;background:#fff3dd}\n"
    ".summary h1{font-size:20px;margin:0 0 6px}\n"
    ".summary p{margin:4px 0}\n"
    ".verdict{font-weight:bold;padding:0 6px;border-radius:3px;color:#fff;background:#888}\n"
    ".passed .verdict{background:#2a8a2a}.failed .verdict{background:#c00000}.incomplete .verdict{background:#d08000}\n"
    ".excerpt{display:flex;gap:8px;margin:4px 0}.excerpt b{min-width:11em}\n"
    ".excerpt code{font:12px/1.3 monospace;white-space:pre-wrap;overflow-wrap:anywhere;background:#fff;padding:2px 4px;border:1px solid #ccc}\n"
    ".controls{padding:6px 16px;color:#333}.controls label{margin-right:14px}\n"
    ".legend{padding:0 16px 6px;color:#555;font-size:12px}\n"
    "#show-dbg:not(:checked)~table tr.dbg:not(.actual),#show-hex:not(:checked)~table tr.hex{display:none}\n"
    "table.seq{border-collapse:collapse;border-spacing:0;margin:0 8px 24px}\n"
    "table.seq th{position:sticky;top:0;z-index:1;padding:4px 8px;border:1px solid #777;background:#eee;white-space:nowrap;font-weight:600}\n"
    "table.seq td{padding:1px 4px;vertical-align:middle}\n"
    "td.n{text-align:right;color:#666;font:12px monospace;white-space:nowrap}\n"
    "th.lane{white-space:normal;overflow-wrap:anywhere;min-width:4em}\n"
    "td.l{min-width:6em;text-align:center;white-space:nowrap;background:linear-gradient(#aaa,#aaa) no-repeat center/1px 100%}\n"
    "td.l.a{background:linear-gradient(#333,#333) no-repeat center/100% 2px,linear-gradient(#aaa,#aaa) no-repeat center/1px 100%}\n"
    "td.l.a0{background:linear-gradient(#333,#333) no-repeat right center/50% 2px,linear-gradient(#aaa,#aaa) no-repeat center/1px 100%}\n"
    "td.l.a1{background:linear-gradient(#333,#333) no-repeat left center/50% 2px,linear-gradient(#aaa,#aaa) no-repeat center/1px 100%}\n"
    ".box{display:inline-block;max-width:11em;overflow:hidden;text-overflow:ellipsis;vertical-align:middle;padding:1px 6px;border:1px solid #333;border-radius:3px;font-size:13px;color:#000}\n"
    ".box.chk{border-style:dashed;border-radius:10px}\n"
    ".box i{font-style:normal;font-size:10px;text-transform:uppercase;margin-right:4px;color:#333}\n"
    ".box.error{background:#ff0000;color:#fff;font-weight:bold;border-color:#700}.box.error i{color:#fff}\n"
    ".ah{font-size:11px;color:#333}\n"
    "td.r{font:12px/1.3 monospace}\n"
    "td.r div{width:max-content;max-width:80ch;max-height:14em;overflow:auto;white-space:pre-wrap;overflow-wrap:anywhere}\n"
    "tr.dbg td.r{color:#444;background:#f6f6f6}\n"
    "tr.hex td.r div{white-space:pre;overflow-wrap:normal}\n"
    "tr.failing{background:#ffe0e0}tr.failing td.n{color:#c00000;font-weight:bold}\n"
    "tr.failing td.r div{outline:2px solid #c00000}\n"
    "tr.actual td.r{background:#fff0c8}\n"
    "tr.error{background:#ffc8c8}tr.error td.n{color:#c00000;font-weight:bold}\n"
    "tr.end td{padding:6px;color:#a05000;font-weight:bold}\n"
    ".x{color:#b00000}\n";

class report_pass final : public log_events {
public:
    // pass 1 surveys into `summary`; pass 2 writes the page to `html`.
    report_pass(report_summary& summary, std::FILE* html)
        : s_(summary), html_(html), pending_(new char[pending_size]), candidates_(new char[max_candidates][name_size]) {}

    void set_scanner(const log_scanner* scanner) { scanner_ = scanner; }

    // --- the survey's results, once the scanner has run.
    void finish_survey() {
        s_.records = record_number_;
        s_.debug_records = debug_number_;
        for (size_t i = 0; i < listed_count_; ++i) s_.lanes[s_.lane_count++] = listed_[i];
        for (size_t i = 0; i < candidate_count_; ++i) {
            if (find_lane(candidates_[i]) >= 0) continue;
            if (s_.lane_count == max_lanes) {
                overflow_ = true;
                break;
            }
            lane& l = s_.lanes[s_.lane_count++];
            copy_into(l.name, name_size, candidates_[i]);
            copy_into(l.colour, 7, neutral_colour);
            s_.unlisted++;
        }
        if (overflow_) {
            lane& l = s_.lanes[s_.lane_count++];
            copy_into(l.name, name_size, "other objects");
            copy_into(l.colour, 7, neutral_colour);
            s_.shared_lane = true;
        }
        if (s_.error_record != s_.records) s_.error_record = 0;  // only the last record is the error record
        if (s_.error_record == 0) {
            s_.failing_record = 0;
            s_.actual_record = 0;
            s_.has_cause = false;
        }
        s_.steps = s_.records - s_.debug_records - (s_.error_record ? 1 : 0);
        s_.expected_assertion = s_.error_record == 0 && last_step_assert_ && s_.complete;
    }

    void write_page_head();
    void write_page_tail();

    // --- log_events
    void element_start(const char* name) override {
        unsigned depth = scanner_->depth();
        if (depth == 3 && std::strcmp(scanner_->name_at(2), "steps") == 0) {
            start_record(name);
            return;
        }
        if (depth == 3 && std::strcmp(scanner_->name_at(2), "objects") == 0 && std::strcmp(name, "obj") == 0) {
            in_object_ = true;
            object_name_[0] = 0;
            object_colour_[0] = 0;
            has_object_name_ = false;
            return;
        }
        if (!in_record_ || depth < 4) return;
        if (depth == 4 && !seen_child_) {
            seen_child_ = true;
            copy_into(op_, name_size, name);
            if (record_is_error_candidate() && pass_ == 1) {
                in_error_child_ = true;
                s_.cause[0] = 0;
                s_.file[0] = 0;
                s_.has_cause = false;
            }
            head_known();
        }
        if (depth > 4) in_error_child_ = false;
        text_.end(*this);
        out("&lt;");
        out_text(name, std::strlen(name));
        text_.end(*this);
    }

    void attribute_start(const char* name) override {
        unsigned depth = scanner_->depth();
        target_ = nullptr;
        if (in_object_ && depth == 3) {
            if (std::strcmp(name, "name") == 0) {
                target_ = object_name_;
                has_object_name_ = true;
            } else if (std::strcmp(name, "color") == 0) {
                target_ = object_colour_;
            }
        } else if (in_record_ && depth == 3) {
            if (std::strcmp(name, "obj") == 0) {
                target_ = obj_;
                has_obj_ = true;
            } else if (std::strcmp(name, "file") == 0) {
                target_ = file_attr_;
            }
        } else if (in_record_ && depth == 4 && in_error_child_ && pass_ == 1) {
            if (std::strcmp(name, "cause") == 0) {
                target_ = s_.cause;
                s_.has_cause = true;
            } else if (std::strcmp(name, "file") == 0) {
                target_ = s_.file;
            }
        }
        if (target_) {
            target_[0] = 0;
            target_length_ = 0;
            target_size_ = target_ == s_.cause || target_ == s_.file ? short_size : (target_ == object_colour_ ? sizeof object_colour_ : name_size);
        }
        if (!shows_markup(depth)) return;
        out(" ");
        out_text(name, std::strlen(name));
        text_.end(*this);
        out("=&quot;");
    }

    void attribute_bytes(const char* bytes, size_t n) override {
        if (target_) {
            size_t room = target_size_ - 1 - target_length_;
            size_t k = n < room ? n : room;
            std::memcpy(target_ + target_length_, bytes, k);
            target_length_ += k;
            target_[target_length_] = 0;
            if (k < n && target_length_ >= 3) std::memcpy(target_ + target_length_ - 3, "...", 3);  // kept cut, and shown so
        }
        if (!shows_markup(scanner_->depth())) return;
        // As the log has it: the decoded value escaped again the way the
        // engine's writer escapes values, then shown as HTML text.
        size_t run = 0;
        for (size_t i = 0; i < n; ++i) {
            const char* entity = xml_attribute_entity(bytes[i]);
            if (!entity) continue;
            out_text(bytes + run, i - run);
            text_.end(*this);
            out_text(entity, std::strlen(entity));
            run = i + 1;
        }
        out_text(bytes + run, n - run);
    }

    void attribute_end() override {
        target_ = nullptr;
        if (!shows_markup(scanner_->depth())) return;
        text_.end(*this);
        out("&quot;");
    }

    void start_tag_end(bool empty) override {
        unsigned depth = scanner_->depth();
        if (in_object_ && depth == 3) return;
        if (!in_record_) return;
        if (depth == 3 && has_obj_ && !is_dbg_) note_name(obj_);
        if (!shows_markup(depth)) return;
        text_.end(*this);
        out(empty ? "/&gt;" : "&gt;");
    }

    void element_end(end_kind how) override {
        unsigned depth = scanner_->depth();
        if (depth == 1 && how == end_kind::end_tag && std::strcmp(scanner_->name_at(1), "test") == 0) s_.complete = true;
        if (in_object_ && depth == 3) {
            in_object_ = false;
            add_listed();
            return;
        }
        if (!in_record_) return;
        if (depth == 4) in_error_child_ = false;
        if (depth == 3) {
            end_record(how);
            return;
        }
        if (!rendering() || how != end_kind::end_tag) return;
        text_.end(*this);
        out("&lt;/");
        out_text(scanner_->name_at(depth), std::strlen(scanner_->name_at(depth)));
        text_.end(*this);
        out("&gt;");
    }

    void text(const char* bytes, size_t n) override {
        if (!in_record_ || n == 0) return;
        if (is_dbg_) {
            if (scanner_->depth() == 3) {
                size_t room = sizeof dbg_prefix_ - dbg_prefix_length_;
                size_t k = n < room ? n : room;
                std::memcpy(dbg_prefix_ + dbg_prefix_length_, bytes, k);
                dbg_prefix_length_ += k;
                dbg_length_ += n;
                if (dbg_length_ > max_hex_line) head_known();
            }
            // The record's own line feed at the end is not shown: hold back a
            // final line feed until more text follows.
            if (held_line_feed_) {
                out_text("\n", 1);
                held_line_feed_ = false;
            }
            if (bytes[n - 1] == '\n') {
                held_line_feed_ = true;
                n--;
            }
        }
        out_text(bytes, n);
    }

    int pass_ = 1;

private:
    static constexpr size_t pending_size = 65536;
    static constexpr size_t max_hex_line = 16 + 2 + 16 * 3 + 1;

    // --- HTML text: markup characters as entities; control bytes and bytes
    // that are not UTF-8 as a visible \xNN, so any byte of the log shows.
    class html_text {
    public:
        void put(report_pass& to, const char* bytes, size_t n) {
            size_t run = 0;  // start of plain bytes not yet written
            for (size_t i = 0; i < n; ++i) {
                unsigned char c = static_cast<unsigned char>(bytes[i]);
                if (need_ > 0) {
                    if (continues(c)) {
                        seq_[have_++] = c;
                        if (have_ == need_ + 1) {
                            to.out(reinterpret_cast<const char*>(seq_), have_);
                            have_ = need_ = 0;
                        }
                        run = i + 1;
                        continue;
                    }
                    end(to);  // not a continuation: the bytes so far are shown, c is read anew
                }
                const char* entity = nullptr;
                if (c >= 0x80) {
                    to.out(bytes + run, i - run);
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
                if (c == '<') entity = "&lt;";
                else if (c == '>') entity = "&gt;";
                else if (c == '&') entity = "&amp;";
                else if (c == '"') entity = "&quot;";
                else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) entity = "";
                if (!entity) continue;
                to.out(bytes + run, i - run);
                run = i + 1;
                if (*entity) {
                    to.out(entity, std::strlen(entity));
                } else {
                    show_byte(to, c);
                }
            }
            to.out(bytes + run, n - run);
        }
        // Ends an unfinished sequence: its bytes are shown as \xNN.
        void end(report_pass& to) {
            for (unsigned i = 0; i < have_; ++i) show_byte(to, seq_[i]);
            have_ = need_ = 0;
        }

    private:
        bool continues(unsigned char c) const {
            if (have_ == 1) {
                if (seq_[0] == 0xE0) return c >= 0xA0 && c <= 0xBF;
                if (seq_[0] == 0xED) return c >= 0x80 && c <= 0x9F;
                if (seq_[0] == 0xF0) return c >= 0x90 && c <= 0xBF;
                if (seq_[0] == 0xF4) return c >= 0x80 && c <= 0x8F;
            }
            return c >= 0x80 && c <= 0xBF;
        }
        static void show_byte(report_pass& to, unsigned char c) {
            char shown[40];
            size_t n = format_into(shown, sizeof shown, "<span class=\"x\">\\x%02x</span>", c);
            to.out(shown, n);
        }
        unsigned char seq_[4] = {};
        unsigned have_ = 0;
        unsigned need_ = 0;
    };

    bool rendering() const { return in_record_ && mode_ != sink::nowhere; }
    // The markup at `depth` is shown: everything of a step, what is inside a debug record.
    bool shows_markup(unsigned depth) const { return rendering() && !(is_dbg_ && depth == 3); }

    void out(const char* literal) { out(literal, std::strlen(literal)); }
    void out_text(const char* bytes, size_t n) {
        if (n > 0) text_.put(*this, bytes, n);
    }

    // Every byte of the page passes here.
    void out(const char* bytes, size_t n) {
        if (n == 0) return;
        switch (mode_) {
        case sink::nowhere:
            return;
        case sink::excerpt:
            record_excerpt_.take(bytes, n);
            return;
        case sink::pending:
            if (n <= pending_size - pending_length_) {
                std::memcpy(pending_.get() + pending_length_, bytes, n);
                pending_length_ += n;
                return;
            }
            head_known();  // the row starts with what is known; the rest streams
            break;
        case sink::page:
            break;
        }
        std::fwrite(bytes, 1, n, html_);
    }

    void page(const char* literal) { std::fwrite(literal, 1, std::strlen(literal), html_); }
    // A text of the page itself, outside any record (its own escaper: a
    // record's unfinished UTF-8 sequence must not end in it).
    void page_text(const char* text) {
        html_text escaper;
        escaper.put(*this, text, std::strlen(text));
        escaper.end(*this);
    }
    void page_number(unsigned long n) {
        char digits[24];
        std::fwrite(digits, 1, format_into(digits, sizeof digits, "%lu", n), html_);
    }

    // --- records

    void start_record(const char* name) {
        in_record_ = true;
        record_number_++;
        is_dbg_ = std::strcmp(name, "dbg") == 0;
        if (is_dbg_) {
            debug_number_++;
        } else {
            step_number_++;
        }
        copy_into(tag_, name_size, name);
        obj_[0] = 0;
        has_obj_ = false;
        file_attr_[0] = 0;
        op_[0] = 0;
        seen_child_ = false;
        in_error_child_ = false;
        dbg_prefix_length_ = 0;
        dbg_length_ = 0;
        held_line_feed_ = false;
        row_started_ = false;
        if (pass_ == 1) {
            record_excerpt_.clear();
            mode_ = sink::excerpt;
        } else {
            pending_length_ = 0;
            mode_ = sink::pending;
        }
        if (is_dbg_) return;
        text_.end(*this);
        out("&lt;");
        out_text(name, std::strlen(name));
        text_.end(*this);
    }

    bool record_is_error_candidate() const {
        return !is_dbg_ && std::strcmp(tag_, "chk") == 0 && std::strcmp(obj_, "test-engine") == 0 && std::strcmp(op_, "error") == 0;
    }

    void end_record(end_kind how) {
        if (!is_dbg_ && how == end_kind::end_tag && rendering()) {
            text_.end(*this);
            out("&lt;/");
            out_text(tag_, std::strlen(tag_));
            text_.end(*this);
            out("&gt;");
        }
        if (how == end_kind::implied && rendering()) {
            text_.end(*this);
            out(" <span class=\"x\">[the record breaks off here]</span>");
        }
        text_.end(*this);
        if (pass_ == 1) {
            survey_record();
        } else {
            head_known();
            page("</div></td>");
            if (is_dbg_) {
                page("<td class=\"l m\"></td>");
                lifelines(0, s_.lane_count);
            } else {
                write_step_cells();
            }
            page("</tr>\n");
        }
        in_record_ = false;
        mode_ = sink::nowhere;
    }

    void survey_record() {
        bool error = record_is_error_candidate();
        if (error) {
            s_.error_record = record_number_;
            s_.failing_record = last_step_record_;
            s_.failing_step = last_step_number_;
            s_.failing_html = last_step_html_;
            s_.actual_record = last_was_dbg_ ? record_number_ - 1 : 0;
            s_.actual_html = last_dbg_html_;
        } else if (is_dbg_) {
            last_dbg_html_ = record_excerpt_;
        } else {
            last_step_record_ = record_number_;
            last_step_number_ = step_number_;
            last_step_html_ = record_excerpt_;
            last_step_assert_ = std::strcmp(tag_, "chk") == 0 && std::strcmp(obj_, "test_watch") == 0 && std::strcmp(op_, "ASSERT") == 0;
        }
        last_was_dbg_ = is_dbg_;
    }

    // --- lanes

    int find_lane(const char* name) const {
        for (size_t i = 0; i < s_.lane_count; ++i) {
            if (!(s_.shared_lane && i + 1 == s_.lane_count) && std::strcmp(s_.lanes[i].name, name) == 0) return static_cast<int>(i);
        }
        return -1;
    }

    void add_listed() {
        if (pass_ != 1) return;
        if (!has_object_name_ || std::strcmp(object_name_, "test-engine") != 0) s_.objects++;
        if (!has_object_name_ || object_name_[0] == 0) return;  // no step can name it
        for (size_t i = 0; i < listed_count_; ++i) {
            if (std::strcmp(listed_[i].name, object_name_) == 0) return;  // a later object of the same name
        }
        if (listed_count_ == max_lanes) {
            overflow_ = true;
            return;
        }
        lane& l = listed_[listed_count_++];
        copy_into(l.name, name_size, object_name_);
        take_colour(l.colour, object_colour_);
    }

    void note_name(const char* name) {
        if (pass_ != 1 || name[0] == 0) return;
        for (size_t i = 0; i < candidate_count_; ++i) {
            if (std::strcmp(candidates_[i], name) == 0) return;
        }
        if (candidate_count_ == max_candidates) {
            overflow_ = true;
            return;
        }
        copy_into(candidates_[candidate_count_++], name_size, name);
    }

    // The lane of a step's object: its own, the shared one, or none (-1).
    int lane_of(const char* name) const {
        if (name[0] == 0) return -1;
        int i = find_lane(name);
        if (i < 0 && s_.shared_lane) i = static_cast<int>(s_.lane_count) - 1;
        return i;
    }

    // --- rows

    // Writes the row's head once what it shows is known, then what was held.
    void head_known() {
        if (pass_ != 2 || row_started_ || !in_record_) return;
        row_started_ = true;
        mode_ = sink::page;
        if (is_dbg_) {
            write_debug_head();
        } else {
            write_step_head();
        }
        std::fwrite(pending_.get(), 1, pending_length_, html_);
        pending_length_ = 0;
    }

    void lifelines(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) page("<td class=\"l\"></td>");
    }

    void write_debug_head() {
        bool hex = dbg_length_ <= max_hex_line;
        if (hex) {
            size_t n = dbg_prefix_length_;
            if (n > 0 && dbg_prefix_[n - 1] == '\n') n--;
            hex = is_hex_line(dbg_prefix_, n);
        }
        bool actual = record_number_ == s_.actual_record;
        page("<tr class=\"dbg");
        if (hex) page(" hex");
        if (actual) page(" actual\" id=\"actual");
        page("\"><td class=\"n\"></td><td class=\"r\"><div>");
    }

    void write_box(const char* kind, const char* colour, const char* label, const char* arrow_head) {
        if (arrow_head) page(arrow_head);
        page("<span class=\"box ");
        page(kind);
        page("\" style=\"background:#");
        page(colour);
        page("\" title=\"");
        page(kind);
        page(" ");
        page_text(label);
        page("\"><i>");
        page(kind);
        page("</i>");
        page_text(label);
        page("</span>");
    }

    const char* step_kind() const {
        if (record_number_ == s_.error_record) return "error";
        if (std::strcmp(tag_, "exe") == 0) return "exe";
        if (std::strcmp(tag_, "chk") == 0) return "chk";
        if (std::strcmp(tag_, "inc") == 0) return "inc";
        return "other";
    }

    // The row's start: its number, then the record column, which follows.
    void write_step_head() {
        bool error = record_number_ == s_.error_record;
        bool failing = record_number_ == s_.failing_record;
        const char* kind = step_kind();
        page("<tr class=\"step ");
        page(kind);
        if (failing) page(" failing");
        page("\" id=\"");
        if (error) {
            page("error");
        } else if (failing) {
            page("failing-step");
        } else {
            page("s");
            page_number(step_number_);
        }
        page("\"><td class=\"n\">");
        if (error) {
            page("&#10006;");
        } else {
            if (failing) page("&#10006; ");
            page_number(step_number_);
        }
        page("</td><td class=\"r\"><div>");
    }

    // The row's end, after the record column: the module's lane and the
    // objects' lanes, the step's box in its object's lane. exe and chk steps
    // draw an arrow between the module and the object.
    void write_step_cells() {
        bool error = record_number_ == s_.error_record;
        const char* kind = step_kind();
        int target = lane_of(obj_);
        bool arrow = target >= 0 && (std::strcmp(kind, "exe") == 0 || std::strcmp(kind, "chk") == 0);
        const char* label = error ? (s_.has_cause ? s_.cause : "") : std::strcmp(kind, "inc") == 0 ? file_attr_ : std::strcmp(kind, "other") == 0 ? tag_ : op_;
        const char* colour = target >= 0 ? s_.lanes[target].colour : neutral_colour;
        if (target < 0) {
            page("<td class=\"l m\">");
            write_box(kind, colour, label, nullptr);
            page("</td>");
            lifelines(0, s_.lane_count);
        } else if (!arrow) {
            page("<td class=\"l m\"></td>");
            lifelines(0, static_cast<size_t>(target));
            page("<td class=\"l\">");
            write_box(kind, colour, label, nullptr);
            page("</td>");
            lifelines(static_cast<size_t>(target) + 1, s_.lane_count);
        } else {
            bool exe = std::strcmp(kind, "exe") == 0;
            page(exe ? "<td class=\"l m a0\"><span class=\"ah\">&#9664;</span></td>" : "<td class=\"l m a0\"></td>");
            for (int i = 0; i < target; ++i) page("<td class=\"l a\"></td>");
            page("<td class=\"l a1\">");
            write_box(kind, colour, label, exe ? nullptr : "<span class=\"ah\">&#9654;</span>");
            page("</td>");
            lifelines(static_cast<size_t>(target) + 1, s_.lane_count);
        }
    }

    enum class sink { nowhere, excerpt, pending, page };

    report_summary& s_;
    std::FILE* html_;
    const log_scanner* scanner_ = nullptr;
    html_text text_;
    sink mode_ = sink::nowhere;
    std::unique_ptr<char[]> pending_;
    size_t pending_length_ = 0;

    // The record being read.
    bool in_record_ = false;
    bool is_dbg_ = false;
    bool row_started_ = false;
    char tag_[name_size] = "";
    char obj_[name_size] = "";
    bool has_obj_ = false;
    char file_attr_[name_size] = "";
    char op_[name_size] = "";
    bool seen_child_ = false;
    bool in_error_child_ = false;
    char dbg_prefix_[max_hex_line + 2] = "";
    size_t dbg_prefix_length_ = 0;
    size_t dbg_length_ = 0;
    bool held_line_feed_ = false;
    unsigned long record_number_ = 0;
    unsigned long debug_number_ = 0;
    unsigned long step_number_ = 0;  // counts the error record too: it is the last

    // An attribute value being kept.
    char* target_ = nullptr;
    size_t target_size_ = 0;
    size_t target_length_ = 0;

    // An entry of the objects list being read.
    bool in_object_ = false;
    char object_name_[name_size] = "";
    bool has_object_name_ = false;
    char object_colour_[8] = "";

    // Survey only.
    excerpt record_excerpt_;
    excerpt last_step_html_;
    excerpt last_dbg_html_;
    unsigned long last_step_record_ = 0;
    unsigned long last_step_number_ = 0;
    bool last_step_assert_ = false;
    bool last_was_dbg_ = false;
    lane listed_[max_lanes];
    size_t listed_count_ = 0;
    std::unique_ptr<char[][name_size]> candidates_;
    size_t candidate_count_ = 0;
    bool overflow_ = false;
};

void report_pass::write_page_head() {
    mode_ = sink::page;
    const char* state = s_.error_record ? "failed" : s_.complete ? "passed" : "incomplete";
    page("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>moduletest report: ");
    page(state);
    page("</title>\n<style>\n");
    page(page_style);
    page("</style></head>\n<body>\n<header class=\"summary ");
    page(state);
    page("\">\n<h1>moduletest report <span class=\"verdict\">");
    page(s_.error_record ? "FAILED" : s_.complete ? "PASSED" : "INCOMPLETE");
    page("</span></h1>\n");
    if (s_.error_record) {
        page("<p class=\"cause\">The run failed: <b>");
        page_text(s_.has_cause ? s_.cause : "(no cause given)");
        page("</b> in script <code>");
        page_text(s_.file);
        page("</code> &#8212; <a href=\"#error\">error record</a>");
        if (s_.failing_record) {
            page(", <a href=\"#failing-step\">failing step ");
            page_number(s_.failing_step);
            page("</a>");
        }
        page(".</p>\n");
        if (s_.failing_record) {
            page("<div class=\"excerpt\"><b>Failing step</b><code>");
            std::fwrite(s_.failing_html.html, 1, s_.failing_html.length, html_);
            if (s_.failing_html.cut) page("&#8230;");
            page("</code></div>\n");
        }
        if (s_.actual_record) {
            page("<div class=\"excerpt\"><b>Last debug record</b><code>");
            std::fwrite(s_.actual_html.html, 1, s_.actual_html.length, html_);
            if (s_.actual_html.cut) page("&#8230;");
            page("</code></div>\n");
        }
    }
    if (!s_.complete) {
        page("<p class=\"cause\">The log ends without its trailer: the run did not finish (it was cut off, or it is still running).</p>\n");
    } else if (!s_.error_record) {
        page(s_.expected_assertion ? "<p class=\"cause\">The run ended at an expected assertion.</p>\n" : "<p class=\"cause\">All steps ran.</p>\n");
    }
    page("<p class=\"counts\"><span id=\"step-count\">");
    page_number(s_.steps);
    page("</span> steps, <span id=\"debug-count\">");
    page_number(s_.debug_records);
    page("</span> debug records, <span id=\"object-count\">");
    page_number(s_.objects);
    page("</span> objects in the objects list");
    if (s_.unlisted) {
        page(" and ");
        page_number(s_.unlisted);
        page(" more named only by steps");
    }
    page(".</p>\n</header>\n");
    page("<p class=\"legend\">Each column is a lane: the module under test at the left, then the objects of the run. "
         "exe: an object acts on the module (arrow towards the module); chk: the module calls an object, as the script expects "
         "(arrow towards the object). The record column shows each record as the log has it.</p>\n");
    page("<input type=\"checkbox\" id=\"show-dbg\" checked><label for=\"show-dbg\">debug records</label>\n"
         "<input type=\"checkbox\" id=\"show-hex\" checked><label for=\"show-hex\">hex dumps</label>\n");
    page("<table class=\"seq\">\n<thead><tr><th class=\"n\">#</th><th class=\"r\">record</th><th class=\"lane m\">module under test</th>");
    for (size_t i = 0; i < s_.lane_count; ++i) {
        page("<th class=\"lane\" style=\"background:#");
        page(s_.lanes[i].colour);
        page("\">");
        page_text(s_.lanes[i].name);
        page("</th>");
    }
    page("</tr></thead>\n<tbody>\n");
    mode_ = sink::nowhere;
}

void report_pass::write_page_tail() {
    if (!s_.complete) {
        page("<tr class=\"end\"><td class=\"n\"></td><td colspan=\"");
        page_number(s_.lane_count + 2);
        page("\">The log ends here.</td></tr>\n");
    }
    page("</tbody></table>\n</body></html>\n");
}

bool scan(const char* log_path, report_pass& pass) {
    std::FILE* log = std::fopen(log_path, "rb");
    if (!log) return false;
    std::unique_ptr<log_scanner> scanner(new log_scanner(log, pass));
    pass.set_scanner(scanner.get());
    scanner->run();
    bool ok = !scanner->read_failed();
    std::fclose(log);
    return ok;
}

// The page would overwrite the log it is written from.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool write_html_report(const char* log_path, const char* html_path) {
    if (!log_path || !html_path || same_file(log_path, html_path)) return false;
    std::unique_ptr<report_summary> summary(new report_summary());
    {
        std::unique_ptr<report_pass> survey(new report_pass(*summary, nullptr));
        if (!scan(log_path, *survey)) return false;
        survey->finish_survey();
    }
    std::FILE* html = std::fopen(html_path, "wb");
    if (!html) return false;
    std::unique_ptr<report_pass> writer(new report_pass(*summary, html));
    writer->pass_ = 2;
    writer->write_page_head();
    bool ok = scan(log_path, *writer);
    writer->write_page_tail();
    if (std::fflush(html) != 0 || std::ferror(html)) ok = false;
    if (std::fclose(html) != 0) ok = false;
    return ok;
}
