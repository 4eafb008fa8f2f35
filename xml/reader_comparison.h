// reader_comparison: the straight-line reader against the state machine, and
// an element's raw bytes against the writer.
//
// xml_io reads the ordinary tokens inside the root element in straight-line
// code and everything else with its resumable state machine, and it writes
// an element whose bytes in the text already are its written form as those
// bytes. Both are fast paths beside a general one that must never drift
// apart from it. A reading_pair reads the same bytes twice, in the same
// pieces and with the same carry-overs into other areas as the engine makes,
// once with the straight-line reader and once with the state machine alone,
// and names the first difference: in the result and the parser's state, in
// any entry, in any byte of the text area, in the line and stream offset of
// the parse positions, in the notes given on the way; and whether every
// element that write_node writes with its raw bytes writes the same bytes
// from the table. The unit tests and the fuzz target fuzz_xml_read use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xml/xml_io.h"

class reading_pair {
public:
    // Two areas of `capacity` bytes for each side; the documents are
    // portioned (a full table ends a read, see xml_io::set_portioned).
    explicit reading_pair(size_t capacity);
    ~reading_pair();
    reading_pair(const reading_pair&) = delete;
    reading_pair& operator=(const reading_pair&) = delete;

    // Both sides empty, over their first area (of `capacity` bytes from now
    // on when it is given).
    void start(size_t capacity = 0);
    // Appends at most `n` bytes of `text` after the end position of both
    // sides (as much as their areas hold) and ends them with a zero byte;
    // returns how many. `final`: the stream ends after them.
    size_t append(const char* text, size_t n, bool final);
    // Reads both sides; returns the result of the side with the
    // straight-line reader.
    uint8_t read();
    // Carries both sides over as the engine does when a portion ends: into
    // their other area with copy_subtree (`with_subtree`) or copy_path of
    // `node`, or with copy_rest when `node` is xml_none; with
    // xml_texts::shared the table is built anew over the same area. Returns
    // whether the straight side's copy fitted.
    bool carry(uint16_t node, bool with_subtree, xml_texts texts);

    // The side with the straight-line reader.
    const xml_io& document() const;
    // The first difference between the two sides, or an empty text. What
    // cannot have changed since the last comparison is not compared again:
    // the entries before its end but for the elements then open, and the
    // bytes before where it left the parse position. Elements with a raw
    // length are written when they close (see raw_writes).
    std::string difference();

    // Reads the `n` bytes of `text` from the start as the engine reads a
    // script, in pieces of the lengths `pieces` gives (one after the other,
    // then from the first again; none: as much as the area holds), and
    // compares the sides after every read and carry-over. Between pieces the
    // document is carried over: the unfinished step with its subtree, else
    // the bare path to `steps` (or to the open element before it), else the
    // unread rest; in place when only the table filled up. It ends where the
    // engine would go no further (the steps or the root closed, the text
    // ended, an error, a step larger than the area or the table). Returns the first
    // difference, or an empty text; counts the steps read, and those with a
    // raw length, into `steps` and `raw_steps`.
    std::string read_through(const char* text, size_t n, const std::vector<size_t>& pieces, unsigned& steps,
                             unsigned& raw_steps);

private:
    std::string raw_writes(const std::vector<uint16_t>& elements, bool open_ones) const;
    std::string open_raw_writes() const;

    struct side;
    std::unique_ptr<side> straight_;
    std::unique_ptr<side> machine_;
    uint16_t compared_ = 0;
    size_t compared_bytes_ = 0;
    std::vector<uint16_t> open_path_;
};
