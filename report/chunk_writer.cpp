// chunk_writer: see chunk_writer.h.
#include "report/chunk_writer.h"

#include <cstdio>
#include <cstring>

// Streams items into script elements: begin_item opens a chunk when none is open, text and
// end_item send escaped fields through deflate_ and base64_ to the page, and the item that fills a
// chunk closes it. finish() must follow the last end_item.
chunk_writer::chunk_writer(byte_sink& page, bool compress) : page_(page), deflate_(compress), base64_(page) {}

void chunk_writer::begin_item() {
    if (!chunk_open_) {
        char head[64];
        int n = std::snprintf(head, sizeof head, "<script type=\"text/x-mt\" data-s=\"%llu\">",
                              static_cast<unsigned long long>(steps_));
        page_.put(head, static_cast<size_t>(n));
        deflate_.begin(base64_);
        chunk_open_ = true;
    }
}

void chunk_writer::text(const char* bytes, size_t n) { shown_.put(into_deflate_, bytes, n); }

void chunk_writer::field(const char* text, size_t n) {
    // An empty field still writes its separator, so the fields keep their positions.
    if (n > 0) {
        shown_.put(into_deflate_, text, n);
        shown_.end(into_deflate_);
    }
    deflate_.put("\x1f", 1);
}

void chunk_writer::end_item(char kind, const char* obj, size_t obj_length, const char* label, size_t label_length,
                            const char* flags) {
    // Shows a multi-byte sequence cut off at the end of the text before the separator follows.
    shown_.end(into_deflate_);
    deflate_.put("\x1f", 1);
    field(obj, obj_length);
    field(label, label_length);
    field(flags, std::strlen(flags));
    deflate_.put("\x1e", 1);
    kinds_[in_chunk_++] = kind;
    items_++;
    if (kind == 'e' || kind == 'c' || kind == 'i' || kind == 'o') steps_++;
    if (in_chunk_ == chunk_items) close_chunk();
}

void chunk_writer::close_chunk() {
    // Deflate finishes first, as its last bytes still pass through base64_, which then adds the
    // padding.
    deflate_.finish();
    base64_.finish();
    page_.put("</script><script type=\"text/x-mt-k\">");
    page_.put(kinds_, in_chunk_);
    page_.put("</script>\n");
    in_chunk_ = 0;
    chunk_open_ = false;
}

void chunk_writer::finish() {
    if (chunk_open_) close_chunk();
}
