// The FastCGI record reader: the header, then content and padding, a
// record's content reported from the caller's bytes when it lies there whole.
#include "server_platform/fcgi_record_reader.h"

#include <cstring>

// Writes FastCGI record headers and turns arriving bytes back into records. A read first fills
// header_, then counts content and padding together in body_got_ until both have arrived;
// header_got_, in_body_ and content_ carry a half-read record over to the next call. One call
// reports at most one record, so the caller calls again with the bytes after used. A wrong version
// sets failed_, which is not cleared again.
void fcgi_record_header(uint8_t into[8], uint8_t type, uint16_t request_id, uint16_t content_length,
                        uint8_t padding_length) {
    into[0] = 1;
    into[1] = type;
    into[2] = static_cast<uint8_t>(request_id >> 8);
    into[3] = static_cast<uint8_t>(request_id);
    into[4] = static_cast<uint8_t>(content_length >> 8);
    into[5] = static_cast<uint8_t>(content_length);
    into[6] = padding_length;
    into[7] = 0;
}

// Zero between records. Inside a header only the rest of the header counts, since the size of the
// body is not known yet.
size_t fcgi_record_reader::missing() const {
    if (!in_body_) return header_got_ > 0 ? 8u - header_got_ : 0u;
    return static_cast<size_t>(content_length_) + padding_length_ - body_got_;
}

fcgi_record_reader::status fcgi_record_reader::read(const uint8_t* data, size_t length, size_t& used,
                                                    fcgi_record& record) {
    used = 0;
    if (failed_) return status::failed;
    size_t at = 0;
    // The header: eight bytes, the version first.
    if (!in_body_) {
        while (header_got_ < 8 && at < length) header_[header_got_++] = data[at++];
        used = at;
        if (header_got_ < 8) return status::more;
        if (header_[0] != 1) {
            failed_ = true;
            why_ = "a record header whose version is not 1 (not FastCGI, or the stream lost its framing)";
            return status::failed;
        }
        type_ = header_[1];
        request_id_ = static_cast<uint16_t>(header_[2] << 8 | header_[3]);
        content_length_ = static_cast<uint16_t>(header_[4] << 8 | header_[5]);
        padding_length_ = header_[6];
        in_body_ = true;
        body_got_ = 0;
        content_.clear();
    }
    // Content and padding. A content that arrives whole in these bytes is
    // reported from there; one split between reads is gathered.
    size_t body_length = static_cast<size_t>(content_length_) + padding_length_;
    size_t available = length - at;
    const uint8_t* content = nullptr;
    // An empty body passes this test even with no bytes left, so a record that is just a header is
    // reported at once.
    if (body_got_ == 0 && available >= body_length) {
        content = data + at;
        at += body_length;
        body_got_ = body_length;
    } else {
        while (at < length && body_got_ < body_length) {
            size_t take = body_length - body_got_;
            if (take > length - at) take = length - at;
            // Padding is counted but not stored: with 10 content bytes, 6 of padding, 3 already
            // read and 10 arriving, take is 10, of which 7 are kept and 3 skipped.
            if (body_got_ < content_length_) {
                size_t content_part = content_length_ - body_got_;
                if (content_part > take) content_part = take;
                content_.insert(content_.end(), data + at, data + at + content_part);
            }
            at += take;
            body_got_ += take;
        }
        content = content_.data();
    }
    used = at;
    if (body_got_ < body_length) return status::more;
    record.type = type_;
    record.request_id = request_id_;
    record.content = content;
    record.length = content_length_;
    // Only the framing state is reset. content_ keeps its bytes until the next header is complete,
    // because record.content may point into it.
    in_body_ = false;
    header_got_ = 0;
    return status::record;
}
