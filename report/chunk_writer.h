// chunk_writer: the rows of the page as data for its viewer, written into the
// page as they come.
//
// A row (an item) is a record of the log, a piece of standard output, or a
// note of the page's own. Items go into chunks of chunk_items each; a chunk
// is a script element that the browser does not run,
//
//   <script type="text/x-mt" data-s="STEPS_BEFORE">BASE64</script>
//   <script type="text/x-mt-k">KINDS</script>
//
// whose text is the base64 of the chunk's items compressed as raw DEFLATE
// (deflate_stream), followed by one letter per item saying its kind, which
// is all the viewer needs to lay the rows out without inflating anything:
//
//   e c i o   an exe, chk, inc or other step (the error record is a chk)
//   d h       a debug record, one that is a line of a hex dump
//   p q       standard output; the note that more was printed than kept
//   z         the note that the log ends there
//
// An item inflated is its fields, each ended by 0x1f, the item by 0x1e:
// the text (the record as the log has it), the obj attribute, the label of
// its box (its call, its file, its tag or its cause) and its flags ("B": it
// breaks off). The fields are shown_as::marks text (html_text.h): UTF-8 in
// which 0x01 and two hexadecimal digits stand for a byte that does not show
// as itself, so no field holds a separator. The viewer numbers the steps of
// a chunk on from data-s.
//
// Memory is fixed: the kinds of one chunk, and the compressor's areas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "report/base64_sink.h"
#include "report/byte_sink.h"
#include "report/deflate_stream.h"
#include "report/html_text.h"

constexpr size_t chunk_items = 1024;

class chunk_writer {
public:
    chunk_writer(byte_sink& page, bool compress);

    // An item is begun, its text given in pieces, then ended with its other
    // fields and its kind.
    void begin_item();
    void text(const char* bytes, size_t n);
    void end_item(char kind, const char* obj, size_t obj_length, const char* label, size_t label_length,
                  const char* flags);
    void end_item(char kind) { end_item(kind, "", 0, "", 0, ""); }
    // Closes the last chunk.
    void finish();

    uint64_t items() const { return items_; }
    bool compressing() const { return deflate_.compressing(); }

private:
    class into_deflate final : public byte_sink {
    public:
        explicit into_deflate(deflate_stream& d) : d_(d) {}
        void put(const char* bytes, size_t n) override { d_.put(bytes, n); }
        using byte_sink::put;

    private:
        deflate_stream& d_;
    };

    void field(const char* text, size_t n);
    void close_chunk();

    byte_sink& page_;
    deflate_stream deflate_;
    base64_sink base64_;
    into_deflate into_deflate_{deflate_};
    shown_text shown_{shown_as::marks};
    char kinds_[chunk_items + 1] = {};
    size_t in_chunk_ = 0;
    bool chunk_open_ = false;
    uint64_t items_ = 0;
    uint64_t steps_ = 0;
};
