// reader_comparison: see reader_comparison.h. Each side keeps its two areas,
// its document and a second one for the carry-overs, and records the notes
// its reader gives, with what the engine looks at when it receives them.
#include "xml/reader_comparison.h"

#include <cstring>
#include <utility>

namespace {

// Collects what a writer writes.
struct string_drain : xml_drain {
    std::string bytes;
    void drain(const char* data, size_t n) override { bytes.append(data, n); }
};

std::string written(const xml_io& doc, uint16_t index, bool from_table) {
    string_drain into;
    char area[256];
    xml_out out(area, sizeof area, &into);
    if (from_table) doc.write_entries(index, out);
    else doc.write_node(index, out);
    out.flush();
    return into.bytes;
}

// Raw elements nested this deep are written as part of their ancestors.
constexpr unsigned max_written_depth = 8;

// How many elements `index` lies in, up to max_written_depth.
unsigned depth_of(const xml_io& doc, uint16_t index) {
    unsigned depth = 0;
    for (uint16_t up = doc.parent_of(index); up < doc.count() && depth < max_written_depth; up = doc.parent_of(up))
        ++depth;
    return depth;
}

// An offset of a position in the area, or -1 for none.
long long offset_in(const char* p, const char* area) { return p ? static_cast<long long>(p - area) : -1; }

}  // namespace

struct reading_pair::side final : xml_notes {
    side(size_t capacity, bool straight) : area(capacity, 0), spare(capacity, 0) {
        for (xml_io* d : {&doc, &other}) {
            d->set_portioned(true);
            d->set_straight_reading(straight);
            d->set_notes(this);
        }
    }

    void end_tag_mismatch(const xml_io& d, uint16_t element, const char* slash, const char* name,
                          size_t length) override {
        notes.push_back("end tag " + std::string(name, length) + " closes " + std::to_string(element) + " at " +
                        std::to_string(d.offset_of_position(slash)) + " line " +
                        std::to_string(d.line_of_position(slash)) + " element line " +
                        std::to_string(d.line_of(element)) + " count " + std::to_string(d.count()) + " open " +
                        std::to_string(d.open_element()));
    }
    void markup_hides_text(const xml_io& d, const char* bang, const char* close) override {
        notes.push_back("hiding markup at " + std::to_string(d.offset_of_position(bang)) + " to " +
                        std::to_string(d.offset_of_position(close)) + " lines " +
                        std::to_string(d.line_of_position(bang)) + "-" + std::to_string(d.line_of_position(close)) +
                        " count " + std::to_string(d.count()) + " open " + std::to_string(d.open_element()));
    }

    void reference_not_decoded(const xml_io& d, const char* value, const char* amp, const char* end) override {
        notes.push_back("reference " + std::string(amp, static_cast<size_t>(end - amp + 1)) + " in \"" + value +
                        "\" at " + std::to_string(d.offset_of_position(amp)) + " line " +
                        std::to_string(d.line_of_position(amp)) + " count " + std::to_string(d.count()) + " open " +
                        std::to_string(d.open_element()));
    }

    std::vector<char> area;
    std::vector<char> spare;
    xml_io doc;
    xml_io other;
    std::vector<std::string> notes;
};

reading_pair::reading_pair(size_t capacity)
    : straight_(new side(capacity, true)), machine_(new side(capacity, false)) {
    start();
}

reading_pair::~reading_pair() = default;

void reading_pair::start(size_t capacity) {
    for (side* s : {straight_.get(), machine_.get()}) {
        if (capacity != 0) {
            s->area.assign(capacity, 0);
            s->spare.assign(capacity, 0);
        }
        std::memset(s->area.data(), 0, s->area.size());
        s->doc.reset(s->area.data(), s->area.size());
        s->notes.clear();
    }
    compared_ = 0;
    compared_bytes_ = 0;
    open_path_.clear();
}

size_t reading_pair::append(const char* text, size_t n, bool final) {
    size_t taken = 0;
    for (side* s : {straight_.get(), machine_.get()}) {
        char* end = const_cast<char*>(s->doc.end_position());
        size_t room = s->area.size() - static_cast<size_t>(end - s->area.data()) - 1;
        taken = n < room ? n : room;
        std::memcpy(end, text, taken);
        end[taken] = 0;
        s->doc.set_text_final(final && taken == n);
    }
    return taken;
}

uint8_t reading_pair::read() {
    machine_->doc.read();
    return straight_->doc.read();
}

bool reading_pair::carry(uint16_t node, bool with_subtree, xml_texts texts) {
    bool fitted = false;
    for (side* s : {machine_.get(), straight_.get()}) {
        const bool shared = texts == xml_texts::shared;
        s->other.reset(shared ? s->area.data() : s->spare.data(), s->area.size());
        bool copied = node == xml_none  ? s->doc.copy_rest(s->other, texts)
                      : with_subtree    ? s->doc.copy_subtree(node, s->other, texts)
                                        : s->doc.copy_path(node, s->other, texts);
        if (!shared) std::swap(s->area, s->spare);
        s->doc.copy_from(s->other);
        fitted = copied;
    }
    compared_ = 0;  // a new table, and texts copied into the other area
    compared_bytes_ = 0;
    open_path_.clear();
    return fitted;
}

const xml_io& reading_pair::document() const { return straight_->doc; }

std::string reading_pair::difference() {
    const xml_io& a = straight_->doc;
    const xml_io& b = machine_->doc;
    const char* area_a = straight_->area.data();
    const char* area_b = machine_->area.data();
    auto differ = [](const std::string& what, long long x, long long y) {
        return what + ": " + std::to_string(x) + " with the straight-line reader, " + std::to_string(y) +
               " with the state machine";
    };
    if (a.status() != b.status()) return differ("result", a.status(), b.status());
    if (a.state() != b.state()) return differ("state", a.state(), b.state());
    if (a.count() != b.count()) return differ("count", a.count(), b.count());
    if (a.open_element() != b.open_element()) return differ("open element", a.open_element(), b.open_element());
    if (a.table_full() != b.table_full()) return differ("table full", a.table_full(), b.table_full());
    if (a.error_reason() != b.error_reason())
        return differ("error reason", static_cast<int>(a.error_reason()), static_cast<int>(b.error_reason()));
    if (offset_in(a.error_position(), area_a) != offset_in(b.error_position(), area_b))
        return differ("error position", offset_in(a.error_position(), area_a), offset_in(b.error_position(), area_b));
    if (offset_in(a.resume_position(), area_a) != offset_in(b.resume_position(), area_b))
        return differ("resume position", offset_in(a.resume_position(), area_a),
                      offset_in(b.resume_position(), area_b));
    if (offset_in(a.end_position(), area_a) != offset_in(b.end_position(), area_b))
        return differ("end position", offset_in(a.end_position(), area_a), offset_in(b.end_position(), area_b));
    for (const char* (xml_io::*position)() const : {&xml_io::resume_position, &xml_io::end_position}) {
        const char* pa = (a.*position)();
        const char* pb = (b.*position)();
        if (a.line_of_position(pa) != b.line_of_position(pb))
            return differ("line of a parse position", a.line_of_position(pa), b.line_of_position(pb));
        if (a.offset_of_position(pa) != b.offset_of_position(pb))
            return differ("offset of a parse position", static_cast<long long>(a.offset_of_position(pa)),
                          static_cast<long long>(b.offset_of_position(pb)));
    }
    // The entries that may have changed since the last comparison.
    std::vector<uint16_t> changed = open_path_;
    for (uint16_t i = compared_; i < a.count(); ++i) changed.push_back(i);
    for (uint16_t i : changed) {
        if (i >= a.count()) continue;
        const long long fields_a[] = {offset_in(a.text_of(i), area_a), a.size_of(i), a.line_of(i), a.parent_of(i),
                                      a.kind_of(i), a.is_closed(i), static_cast<long long>(a.offset_of(i))};
        const long long fields_b[] = {offset_in(b.text_of(i), area_b), b.size_of(i), b.line_of(i), b.parent_of(i),
                                      b.kind_of(i), b.is_closed(i), static_cast<long long>(b.offset_of(i))};
        static const char* const field_names[] = {"text", "size", "line", "parent", "kind", "closed", "offset"};
        for (size_t f = 0; f < sizeof field_names / sizeof field_names[0]; ++f)
            if (fields_a[f] != fields_b[f])
                return differ("entry " + std::to_string(i) + " " + field_names[f], fields_a[f], fields_b[f]);
    }
    // A read writes only at and after where it resumed; beyond the end both
    // areas hold what was appended to both.
    const size_t end = static_cast<size_t>(a.end_position() - area_a) + 1;
    for (size_t i = compared_bytes_; i < end; ++i)
        if (area_a[i] != area_b[i]) return differ("byte " + std::to_string(i) + " of the area", area_a[i], area_b[i]);
    if (straight_->notes != machine_->notes) {
        std::string text = "notes differ:";
        for (const std::string& n : straight_->notes) text += "\n  straight: " + n;
        for (const std::string& n : machine_->notes) text += "\n  machine: " + n;
        return text;
    }
    std::string found = raw_writes(changed, false);
    if (!found.empty()) return found;
    compared_ = a.count();
    compared_bytes_ = static_cast<size_t>(a.resume_position() - area_a);
    open_path_.clear();
    for (uint16_t e = a.open_element(); e < a.count(); e = a.parent_of(e)) open_path_.push_back(e);
    return std::string();
}

std::string reading_pair::read_through(const char* text, size_t n, const std::vector<size_t>& pieces,
                                       unsigned& steps, unsigned& raw_steps) {
    start();
    size_t at = 0;
    size_t next_piece = 0;
    auto feed = [&] {
        size_t want = n - at;
        if (!pieces.empty()) {
            size_t piece = pieces[next_piece++ % pieces.size()];
            if (piece < want) want = piece;
        }
        size_t got = append(text + at, want, at + want == n);
        at += got;
        return got;
    };
    feed();
    bool read_in_place = false;  // the round's read came right after a carry-over in place
    for (unsigned round = 0;; ++round) {
        uint8_t result = read_in_place ? document().status() : read();
        read_in_place = false;
        std::string found = difference();
        if (!found.empty()) return "after read " + std::to_string(round) + ": " + found;
        const xml_io& doc = document();
        const uint16_t root = doc.find_element(xml_none, "test");
        const uint16_t steps_element = doc.find_element(root, "steps");
        uint16_t last = xml_none;
        for (uint16_t s = doc.first_child(xml_element, steps_element); s != xml_none;
             s = doc.next_child(xml_element, steps_element, s)) {
            last = s;
            if (!doc.is_closed(s)) continue;
            ++steps;
            if (doc.raw_length_of(s) != 0) ++raw_steps;
        }
        if (result != xml_incomplete || doc.state() == xml_state_done) return open_raw_writes();
        if (at == n && !doc.table_full()) return open_raw_writes();
        // The engine reads no further once the steps have closed.
        if (steps_element != xml_none && doc.is_closed(steps_element)) return open_raw_writes();
        bool with_subtree = false;
        uint16_t keep = xml_none;
        if (last != xml_none && !doc.is_closed(last)) {
            keep = last;
            with_subtree = true;
        } else if (steps_element != xml_none) {
            keep = steps_element;
        } else if (doc.open_element() < doc.count()) {
            keep = doc.open_element();
        } else if (doc.count() != 0) {
            return open_raw_writes();  // the root never opened: the engine reports it
        }
        // The table is given up: what is open in it is written as it stands.
        found = open_raw_writes();
        if (!found.empty()) return found;
        const xml_texts texts = doc.table_full() ? xml_texts::shared : xml_texts::copied;
        const char* resumed_at = doc.resume_position();
        if (!carry(keep, with_subtree, texts)) return "";  // a step larger than an area
        found = difference();
        if (!found.empty()) return "after carry " + std::to_string(round) + ": " + found;
        if (texts == xml_texts::copied) {
            if (feed() == 0 && at < n) return "";  // what is kept fills the area
            continue;
        }
        // In place the text stays: reading on must get past where the full
        // table stopped, else what is kept fills the table by itself.
        read();
        if (document().resume_position() == resumed_at) return difference();
        read_in_place = true;
    }
}

// An element written with its raw bytes has to come out as the state
// machine's table writes it, so every write_node that uses raw bytes is
// checked where it uses them: a raw element, written alone. A raw element
// nested inside another is in the outer one's bytes; only those not deeper
// than max_written_depth are written alone, when they close, and deeper ones
// when their parent closes without a raw length, or, still open, when the
// table is given up (open_ones). Each element is so written a bounded number
// of times, however deeply the text nests.
std::string reading_pair::raw_writes(const std::vector<uint16_t>& elements, bool open_ones) const {
    const xml_io& a = straight_->doc;
    const xml_io& b = machine_->doc;
    auto compare = [&](uint16_t i) -> std::string {
        const std::string fast = written(a, i, false);
        const std::string table = written(b, i, true);
        if (fast == table) return std::string();
        return "element " + std::to_string(i) + " (raw length " + std::to_string(a.raw_length_of(i)) +
               ") writes as\n  " + fast + "\nfrom the table as\n  " + table;
    };
    for (uint16_t i : elements) {
        if (i >= a.count() || a.kind_of(i) != xml_element || a.is_closed(i) == open_ones) continue;
        const unsigned depth = depth_of(a, i);
        if (a.raw_length_of(i) != 0) {
            if (depth < max_written_depth) {
                std::string found = compare(i);
                if (!found.empty()) return found;
            }
            continue;
        }
        if (depth + 1 < max_written_depth) continue;
        for (uint16_t c = a.first_child(xml_element, i); c != xml_none; c = a.next_child(xml_element, i, c)) {
            if (a.raw_length_of(c) == 0) continue;
            std::string found = compare(c);
            if (!found.empty()) return found;
        }
    }
    return std::string();
}

std::string reading_pair::open_raw_writes() const {
    std::vector<uint16_t> path;
    const xml_io& a = straight_->doc;
    for (uint16_t e = a.open_element(); e < a.count(); e = a.parent_of(e)) path.push_back(e);
    return raw_writes(path, true);
}
