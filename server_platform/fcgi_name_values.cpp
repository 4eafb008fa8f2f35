// The PARAMS stream: gathered, then read pair by pair with every length
// checked against what is left of the stream.
#include "server_platform/fcgi_name_values.h"

#include <cstring>

// Collects the raw bytes of the PARAMS records in stream_, then cuts them into pairs_ in one pass,
// because a length, name or value may be split between records. Calls to add come first, then
// finish, then value. A refusal sticks in refused_ and makes later calls to add and finish fail,
// with why_ keeping the first reason.
bool fcgi_name_values::add(const uint8_t* content, size_t length) {
    if (refused_) return false;
    if (length > max_stream - stream_.size()) {
        refused_ = true;
        why_ = "the request's parameters take more than 65536 bytes";
        return false;
    }
    stream_.insert(stream_.end(), content, content + length);
    return true;
}

bool fcgi_name_values::finish() {
    if (refused_) return false;
    size_t at = 0;
    const size_t end = stream_.size();
    // A length: one byte below 128, or four bytes with the top bit set.
    auto read_length = [&](size_t& value) {
        if (at >= end) return false;
        uint8_t first = stream_[at];
        if (first < 0x80) {
            value = first;
            at += 1;
            return true;
        }
        if (end - at < 4) return false;
        // Big-endian, with the marker bit masked off: 80 00 01 2C gives 300.
        value = static_cast<size_t>(first & 0x7F) << 24 | static_cast<size_t>(stream_[at + 1]) << 16 |
                static_cast<size_t>(stream_[at + 2]) << 8 | stream_[at + 3];
        at += 4;
        return true;
    };
    while (at < end) {
        size_t name_length = 0, value_length = 0;
        if (!read_length(name_length) || !read_length(value_length)) {
            refused_ = true;
            why_ = "a parameter's length is cut off by the end of the stream";
            return false;
        }
        // Comparing with the bytes left, instead of adding both lengths to at, avoids a sum that
        // could wrap where size_t has 32 bits.
        if (name_length > end - at || value_length > end - at - name_length) {
            refused_ = true;
            why_ = "a parameter's lengths reach past the end of the stream";
            return false;
        }
        const char* name = reinterpret_cast<const char*>(stream_.data() + at);
        pairs_.emplace_back(std::string(name, name_length), std::string(name + name_length, value_length));
        at += name_length + value_length;
    }
    // Swapping with an empty vector gives the memory back; clear would keep the capacity.
    std::vector<uint8_t>().swap(stream_);
    return true;
}

const std::string* fcgi_name_values::value(const char* name) const {
    // Pairs stay in arrival order, so of two with the same name the first wins.
    for (const auto& pair : pairs_)
        if (pair.first == name) return &pair.second;
    return nullptr;
}
