// html_text: bytes of the log as HTML text. The markup characters become
// entities; control bytes and bytes that are not UTF-8 become a visible red
// \xNN, so every byte of a log shows on the page and none of it can be markup.
//
// A UTF-8 sequence may arrive split over two calls (the scanner passes text
// on in chunks), so the escaper keeps the bytes of an unfinished sequence
// until the next call; end() shows them as \xNN when nothing completes them.
#pragma once

#include <cstddef>

#include "report/html_sink.h"

class html_text {
public:
    void put(html_sink& to, const char* bytes, size_t n);
    // Ends an unfinished sequence: its bytes are shown as \xNN.
    void end(html_sink& to);

    // A whole text of the page's own (a lane's name, a cause), escaped with a
    // fresh escaper, so no sequence of a record can end in it.
    static void put_whole(html_sink& to, const char* text);

private:
    bool continues(unsigned char c) const;
    static void show_byte(html_sink& to, unsigned char c);

    unsigned char seq_[4] = {};
    unsigned have_ = 0;
    unsigned need_ = 0;
};
