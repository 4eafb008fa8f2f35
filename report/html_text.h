// html_text: bytes of the log as text of the page. Every byte shows: the
// markup characters become entities; control bytes and bytes that are not
// UTF-8 become a visible red \xNN, so none of a log's bytes can be markup.
//
// The same rules, with another form for what they change, give the records'
// text that the page carries for its viewer (shown_as::marks): UTF-8 and the
// markup characters as they are, and each byte that does not show as itself
// as the byte 0x01 and two hexadecimal digits, which the viewer draws as the
// red \xNN. The viewer's own separators (0x1e, 0x1f) can then never come
// from a log.
//
// A UTF-8 sequence may arrive split over two calls (the scanner passes text
// on in pieces), so the escaper keeps the bytes of an unfinished sequence
// until the next call; end() shows them as \xNN when nothing completes them.
#pragma once

#include <cstddef>

#include "report/byte_sink.h"

enum class shown_as { html, marks };

class shown_text {
public:
    explicit shown_text(shown_as form) : form_(form) {}

    void put(byte_sink& to, const char* bytes, size_t n);
    // Ends an unfinished sequence: its bytes are shown as \xNN.
    void end(byte_sink& to) {
        if (have_ > 0) show_unfinished(to);
    }

private:
    void show_unfinished(byte_sink& to);
    bool continues(unsigned char c) const;
    void show_byte(byte_sink& to, unsigned char c) const;

    shown_as form_;
    unsigned char seq_[4] = {};
    unsigned have_ = 0;
    unsigned need_ = 0;
};

class html_text final : public shown_text {
public:
    html_text() : shown_text(shown_as::html) {}

    // A whole text of the page's own (a lane's name, a cause), escaped with a
    // fresh escaper, so no sequence of a record can end in it.
    static void put_whole(byte_sink& to, const char* text);
    static void put_whole(byte_sink& to, const char* text, size_t n);
};
