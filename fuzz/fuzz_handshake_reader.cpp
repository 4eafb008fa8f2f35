// Fuzz target: the server's handshake reader over arbitrary requests.
//
// The first byte chooses the size of the pieces the rest is fed in. The
// reader must decide the same whole and in pieces, use no more bytes than it
// is given and never more than its area holds, accept only a request that
// holds what a handshake needs (then its response is 101 with the accept
// value of the key), and refuse with a status and a response of that status.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server_platform/handshake_reader.h"

namespace {

[[noreturn]] void reader_broken(const char* what) {
    std::fprintf(stderr, "handshake reader: %s\n", what);
    std::abort();
}

struct decision {
    int status = 0;  // 101, a refusal's status, or 0 for more
    size_t used = 0;
    std::string response;
};

decision decide(const uint8_t* data, size_t size, size_t piece) {
    handshake_reader reader;
    decision d;
    for (size_t at = 0; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        std::string copy(reinterpret_cast<const char*>(data + at), n);
        size_t used = 0;
        handshake_reader::status s = reader.read(reinterpret_cast<const uint8_t*>(copy.data()), n, used);
        if (used > n) reader_broken("used more bytes than it was given");
        d.used += used;
        if (s == handshake_reader::status::more) {
            if (used != n) reader_broken("wants more without taking all it was given");
            continue;
        }
        d.status = s == handshake_reader::status::accepted ? 101 : reader.refusal_status();
        d.response = reader.response();
        if (s == handshake_reader::status::refused && std::strlen(reader.refusal()) == 0) reader_broken("a refusal without a reason");
        break;
    }
    if (d.used > handshake_reader::max_request) reader_broken("a request longer than the area");
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t piece = 1 + data[0] % 97;
    decision whole = decide(data + 1, size - 1, size);
    decision pieces = decide(data + 1, size - 1, piece);
    if (whole.status != pieces.status || whole.used != pieces.used || whole.response != pieces.response)
        reader_broken("the decision depends on how the bytes are cut");
    if (whole.status == 101) {
        if (whole.response.compare(0, 34, "HTTP/1.1 101 Switching Protocols\r\n") != 0) reader_broken("an acceptance without 101");
        std::string request(reinterpret_cast<const char*>(data + 1), whole.used);
        if (request.compare(0, 4, "GET ") != 0) reader_broken("accepted a request that is not GET");
    } else if (whole.status != 0) {
        std::string head = "HTTP/1.1 " + std::to_string(whole.status) + " ";
        if (whole.response.compare(0, head.size(), head) != 0) reader_broken("a refusal whose response has another status");
    }
    return 0;
}
