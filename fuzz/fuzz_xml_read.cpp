// Fuzz target: the XML reader over arbitrary bytes.
//
// The first input byte chooses how the rest is read. Whole: the text is read
// in one go into a table that raises the capacity assertion (which comes back
// here through the end hook). In portions: the text is handed over in pieces
// of pseudo-random length into a small area, and between pieces the document
// is carried over into a second area with copy_subtree or copy_path of an
// element on the open path, as the engine does with a script larger than its
// buffer. After every read the document's invariants are checked.
//
// Then the same text is read once more in both ways at once
// (xml/reader_comparison.h): with the straight-line reader and with the
// state machine alone, whole or in pieces as the engine reads a script, and
// the two must not differ in any entry, byte, position, line or note, nor
// in the bytes an element writes with its raw bytes and from the table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/debug.h"
#include "fuzz/document_check.h"
#include "fuzz/guarded_call.h"
#include "xml/reader_comparison.h"
#include "xml/xml_assert.h"
#include "xml/xml_io.h"

namespace {

xml_io first_doc;
xml_io second_doc;
xml_io copy_doc;

struct whole_read {
    xml_io* doc;
};

void read_whole(void* arg) { static_cast<whole_read*>(arg)->doc->read(); }

void check_copy(const xml_io& doc) {
    copy_doc.copy_from(doc);
    if (copy_doc.count() != doc.count() || copy_doc.state() != doc.state() ||
        copy_doc.open_element() != doc.open_element() || copy_doc.resume_position() != doc.resume_position())
        invariant_broken("copy_from differs from its source", doc.count());
    for (unsigned i = 0; i < doc.count(); ++i) {
        uint16_t e = static_cast<uint16_t>(i);
        if (copy_doc.text_of(e) != doc.text_of(e) || copy_doc.size_of(e) != doc.size_of(e) ||
            copy_doc.parent_of(e) != doc.parent_of(e) || copy_doc.kind_of(e) != doc.kind_of(e))
            invariant_broken("copy_from differs from its source", i);
    }
}

void fuzz_whole(const char* text, size_t n) {
    std::vector<char> area(text, text + n);
    area.push_back(0);
    first_doc.reset(area.data(), area.size());
    first_doc.set_portioned(false);
    whole_read arg{&first_doc};
    int status = 0;
    if (guarded_call(read_whole, &arg, &status)) {
        // Only the capacity assertion ends a read, and only with a full table;
        // the process ends there, so the table is not looked at again.
        if (status != 1 || first_doc.count() != xml_capacity) invariant_broken("a read ended the process", first_doc.count());
        return;
    }
    check_document(first_doc, area.data(), area.size(), true);
    check_queries(first_doc);
    check_copy(first_doc);
    // Reading again where the first read stopped must leave a sound table too.
    if (first_doc.count() < xml_capacity) {
        first_doc.read();
        check_document(first_doc, area.data(), area.size(), true);
    }
}

// A small pseudo-random sequence from the input, for the piece lengths and
// the choice of the element kept.
struct sequence {
    uint32_t state;
    uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
};

void fuzz_portions(uint8_t mode, const char* text, size_t n) {
    sequence seq{static_cast<uint32_t>(mode) * 2654435761u + static_cast<uint32_t>(n)};
    const size_t capacity = 256 + seq.next() % 8192;
    std::vector<char> area_a(capacity), area_b(capacity);
    char* area = area_a.data();
    char* spare = area_b.data();
    xml_io* doc = &first_doc;
    xml_io* other = &second_doc;

    size_t taken = 0;
    // Appends the next piece of the text at `at` (in the area starting at
    // `area_start`), ends it with a zero byte, and returns its length.
    auto append = [&](char* at, char* area_start) {
        size_t used = static_cast<size_t>(at - area_start);
        size_t room = capacity - used - 1;
        size_t piece = 1 + seq.next() % 300;
        if (piece > room) piece = room;
        if (piece > n - taken) piece = n - taken;
        std::memcpy(at, text + taken, piece);
        at[piece] = 0;
        taken += piece;
        return piece;
    };

    doc->reset(area, capacity);
    doc->set_portioned(true);
    append(area, area);
    doc->read();
    check_document(*doc, area, capacity, false);
    for (unsigned round = 0; round < 200 && doc->status() == xml_incomplete && taken < n; ++round) {
        // Keep an element of the open path. A document with no element open
        // is complete, or its root never became open (a comment or a
        // self-closed element before it): the engine carries neither over.
        uint16_t node = doc->open_element();
        if (node >= doc->count() || doc->kind_of(node) != xml_element) break;
        // As the engine does: the unfinished element with its subtree (or an
        // ancestor with its subtree), or the open element alone (the path).
        bool with_subtree = seq.next() & 1;
        if (with_subtree)
            for (uint32_t up = seq.next() % 4; up > 0 && doc->parent_of(node) < doc->count(); --up) node = doc->parent_of(node);
        other->reset(spare, capacity);
        other->set_portioned(true);
        bool copied = with_subtree ? doc->copy_subtree(node, *other) : doc->copy_path(node, *other);
        if (!copied) break;
        check_document(*other, spare, capacity, false);
        std::swap(doc, other);
        std::swap(area, spare);
        char* end = const_cast<char*>(doc->end_position());
        size_t piece = append(end, area);
        doc->read();
        check_document(*doc, area, capacity, false);
        if (piece == 0 && !doc->table_full()) break;
    }
    check_queries(*doc);
}

void fuzz_readers_agree(uint8_t mode, const char* text, size_t n) {
    static reading_pair pair(1);
    sequence seq{static_cast<uint32_t>(mode) * 40503u + static_cast<uint32_t>(n) * 2246822519u};
    std::vector<size_t> pieces;
    size_t capacity = n + 1;
    if (mode & 1) {
        capacity = 256 + seq.next() % 8192;
        for (int i = 0; i < 16; ++i) pieces.push_back(1 + seq.next() % 300);
    }
    pair.start(capacity);
    unsigned steps = 0, raw_steps = 0;
    const std::string difference = pair.read_through(text, n, pieces, steps, raw_steps);
    if (!difference.empty()) {
        std::fprintf(stderr, "the two readers differ: %s\n", difference.c_str());
        std::abort();
    }
}

}  // namespace

// The capacity assertion goes to the engine's assertion procedure, as in the
// program; without an engine it ends through end_process, which the guarded
// call turns back into a return.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_xml_assert_handler(test_assert);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t n = size - 1;
    // The parser sees the text up to its first zero byte, as the engine refuses
    // scripts with zero bytes; pieces must not contain one either.
    if (const void* zero = std::memchr(text, 0, n)) n = static_cast<size_t>(static_cast<const char*>(zero) - text);
    if (data[0] & 1) fuzz_portions(data[0], text, n);
    else fuzz_whole(text, n);
    fuzz_readers_agree(data[0], text, n);
    return 0;
}
