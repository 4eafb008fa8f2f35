// Fuzz target: the server's frame reader over arbitrary client bytes.
//
// The first byte chooses the size of the pieces the rest is fed in (1 to
// 64) and the message limit (small, so that the limit is reached). The
// bytes are read twice, whole and in pieces, each from a copy of exactly
// their size (the reader unmasks in place, so a write past them is caught):
// the two readings must give the same events, every event's payload must
// lie inside the bytes given or the reader's own, and each read must use no
// more bytes than it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server_platform/frame_reader.h"

namespace {

[[noreturn]] void reader_broken(const char* what) {
    std::fprintf(stderr, "frame reader: %s\n", what);
    std::abort();
}

std::vector<std::string> events_of(const uint8_t* data, size_t size, size_t piece, uint64_t limit) {
    frame_reader reader(limit);
    std::vector<std::string> seen;
    for (size_t at = 0; at < size && !reader.finished();) {
        size_t n = size - at < piece ? size - at : piece;
        std::vector<uint8_t> copy(data + at, data + at + n);
        size_t p = 0;
        while (p < n && !reader.finished()) {
            frame_event event;
            size_t used = reader.read(copy.data() + p, n - p, event);
            if (used > n - p) reader_broken("used more bytes than it was given");
            p += used;
            if (event.kind == frame_event_kind::none) {
                if (used == 0 && !reader.finished()) reader_broken("no event and no byte used");
                continue;
            }
            if (event.kind == frame_event_kind::failure) {
                if (event.code != 1002 && event.code != 1007 && event.code != 1009) reader_broken("a failure code other than 1002, 1007, 1009");
                seen.push_back("fail " + std::to_string(event.code));
                continue;
            }
            if (event.kind == frame_event_kind::message && event.length > limit) reader_broken("a message over the limit");
            if ((event.kind == frame_event_kind::ping || event.kind == frame_event_kind::pong) && event.length > 125)
                reader_broken("a control payload over 125 bytes");
            std::string payload(event.length, '\0');
            if (event.length) std::memcpy(&payload[0], event.data, event.length);
            seen.push_back(std::to_string(static_cast<int>(event.kind)) + (event.text ? "t" : "b") +
                           std::to_string(event.code) + ":" + payload);
        }
        at += n;
    }
    seen.push_back(reader.finished() ? "finished" : reader.inside_message() ? "inside" : "between");
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t piece = 1 + (data[0] & 63);
    uint64_t limit = (data[0] & 64) ? 300 : 1u << 20;
    std::vector<std::string> whole = events_of(data + 1, size - 1, size, limit);
    std::vector<std::string> pieces = events_of(data + 1, size - 1, piece, limit);
    if (whole != pieces) reader_broken("the events depend on how the bytes are cut");
    return 0;
}
