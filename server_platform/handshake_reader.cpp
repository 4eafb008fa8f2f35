// The opening handshake on the server's side: finding the end of the
// request's header block, the request line, each header line with the
// checks of RFC 7230's grammar, the WebSocket headers, and the responses.
#include "server_platform/handshake_reader.h"

#include <cstdio>
#include <cstring>

#include "crypto/encodings.h"
#include "crypto/sha1.h"

namespace {

// Reads one HTTP upgrade request and prepares the answer to it. read gathers bytes in area_ until
// a blank line ends the header block, then decide parses the block in one go and either accepts or
// calls refuse. Both outcomes leave the complete response in response_ and settle status_, after
// which read takes no more bytes. Checks run in a fixed order and the first that fails picks the
// status code, so moving one changes what a client with several mistakes is told.
const char websocket_guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

const char* status_text(int status) {
    switch (status) {
    case 101: return "Switching Protocols";
    case 400: return "Bad Request";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// A character of a header name (RFC 7230's tchar).
bool token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero, so a NUL character has to be excluded by hand.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Folds only A to Z, so the result does not depend on the locale. The first word is a slice of the
// request with its own length; b must end in a zero.
bool same_word(const char* a, size_t a_length, const char* b) {
    size_t b_length = std::strlen(b);
    if (a_length != b_length) return false;
    for (size_t i = 0; i < a_length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Whether the comma-separated list `value` holds `word` (any case).
bool list_holds(const char* value, size_t length, const char* word) {
    // Walks the elements one at a time: "keep-alive, Upgrade" yields "keep-alive", then "Upgrade",
    // which matches "upgrade". Whole elements are compared, so "websocket2" does not match
    // "websocket", and empty elements are skipped.
    size_t i = 0;
    while (i < length) {
        while (i < length && (value[i] == ' ' || value[i] == '\t' || value[i] == ',')) ++i;
        size_t start = i;
        while (i < length && value[i] != ',') ++i;
        size_t end = i;
        while (end > start && (value[end - 1] == ' ' || value[end - 1] == '\t')) --end;
        if (end > start && same_word(value + start, end - start, word)) return true;
    }
    return false;
}

bool base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// 16 bytes in base64: 22 characters, the last of which leaves its low four
// bits unused, and "==".
bool sixteen_bytes_in_base64(const char* key, size_t length) {
    if (length != 24 || key[22] != '=' || key[23] != '=') return false;
    for (size_t i = 0; i < 22; ++i)
        if (!base64_char(key[i])) return false;
    // 16 bytes are 128 bits and 21 characters carry 126, so the last one holds 2 bits followed by
    // four zeros. That leaves the values 0, 16, 32 and 48, which are A, Q, g and w.
    return std::strchr("AQgw", key[21]) != nullptr;
}

}  // namespace

std::string websocket_accept_value(const char* key, size_t key_length) {
    Sha1Context context;
    Sha1Init(&context);
    // The key is hashed as the text the client sent, not as the 16 bytes it encodes, and the GUID
    // follows without its terminating zero.
    Sha1Update(&context, key, static_cast<uint32_t>(key_length));
    Sha1Update(&context, websocket_guid, sizeof websocket_guid - 1);
    uint8_t digest[sha1_digest_size];
    Sha1Final(digest, &context);
    // The 20 bytes of a SHA-1 digest become 28 characters of base64.
    char text[32];
    uint32_t n = base64_encode(digest, sha1_digest_size, text);
    return std::string(text, n);
}

// extra is put between the status line and the other headers as it stands, so it must be empty or
// whole header lines, each with its own CRLF. The body is the reason and a newline, and
// Content-Length counts both: "no Host header" gives 15.
std::string handshake_reader::error_response(int code, const char* reason, const char* extra) {
    std::string body = std::string(reason) + "\n";
    char head[160];
    std::snprintf(head, sizeof head, "HTTP/1.1 %d %s\r\n", code, status_text(code));
    std::string response = head;
    response += extra;
    std::snprintf(head, sizeof head,
                  "Connection: close\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n\r\n",
                  body.size());
    response += head;
    return response + body;
}

// Returns the new status, so that a failed check can refuse and leave with one return statement.
handshake_reader::status handshake_reader::refuse(int code, const std::string& reason, const char* extra) {
    refusal_status_ = code;
    refusal_ = reason;
    response_ = error_response(code, reason.c_str(), extra);
    status_ = status::refused;
    return status_;
}

handshake_reader::status handshake_reader::read(const uint8_t* data, size_t length, size_t& used) {
    used = 0;
    if (status_ != status::more) return status_;
    // Looks for the blank line from a little before the new bytes, so that
    // an end split between two reads is found.
    size_t scan = got_ >= 3 ? got_ - 3 : 0;
    // Taking no more than the room left keeps got_ from passing max_request.
    size_t room = max_request - got_;
    size_t take = length < room ? length : room;
    std::memcpy(area_ + got_, data, take);
    got_ += take;
    for (size_t i = scan; i < got_; ++i) {
        if (area_[i] != '\n') continue;
        size_t end = 0;
        if (i >= 1 && area_[i - 1] == '\n') end = i + 1;
        else if (i >= 2 && area_[i - 1] == '\r' && area_[i - 2] == '\n') end = i + 1;
        if (end == 0) continue;
        size_t before = got_ - take;
        // Bytes after the blank line are not counted as used and stay with the caller. With 100
        // bytes from earlier reads and the block ending at 120, used is 20 even if 50 came in. An
        // end inside the earlier bytes would have been found then, so this cannot go below zero.
        used = end - before;
        return decide(end);
    }
    used = take;
    // Tested after the search, so a block that fills the area exactly is still accepted.
    if (got_ < max_request) return status_;
    // Without a single line feed the request line itself is too long (414); otherwise the headers
    // are (431).
    if (!std::memchr(area_, '\n', got_)) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "the request line is longer than %zu bytes", max_request);
        return refuse(414, reason);
    }
    char reason[96];
    std::snprintf(reason, sizeof reason, "the request's header block is longer than %zu bytes", max_request);
    return refuse(431, reason);
}

// end is the offset just past the blank line. The block therefore ends in a line feed, so
// next_line finds one for each line up to the blank one, and the header loop is sure to stop
// there.
handshake_reader::status handshake_reader::decide(size_t end) {
    // Lines end in LF, with or without CR before it; the last is the blank one.
    const char* text = area_;
    size_t at = 0;
    auto next_line = [&](const char*& line, size_t& length) {
        line = text + at;
        const char* lf = static_cast<const char*>(std::memchr(line, '\n', end - at));
        size_t span = static_cast<size_t>(lf - line);
        at += span + 1;
        length = span > 0 && line[span - 1] == '\r' ? span - 1 : span;
    };
    const char* line;
    size_t length;
    next_line(line, length);
    // Request line: method SP target SP version.
    const char* first_space = static_cast<const char*>(std::memchr(line, ' ', length));
    const char* last_space = nullptr;
    // The target is what lies between the first and the last space, so a target with a space in it
    // reaches the check below instead of shifting the version. In "GET / HTTP/1.1" the spaces are
    // at 3 and 5 and the target is "/".
    for (size_t i = length; i > 0; --i)
        if (line[i - 1] == ' ') {
            last_space = line + i - 1;
            break;
        }
    if (length == 0 || !first_space || first_space == last_space)
        return refuse(400, "the request line is not \"GET target HTTP/1.1\"");
    std::string method(line, static_cast<size_t>(first_space - line));
    std::string target(first_space + 1, static_cast<size_t>(last_space - first_space - 1));
    std::string version(last_space + 1, static_cast<size_t>(line + length - last_space - 1));
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters.
    for (char c : target)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return refuse(400, "the request target holds a space or a control character");
    if (method != "GET") return refuse(405, "a WebSocket handshake is a GET request, not " + method, "Allow: GET\r\n");
    if (target.empty()) return refuse(400, "the request line names no target");
    // Accepts HTTP/1.1 to HTTP/1.9. The size is tested first, so version[7] exists when it is
    // read.
    if (version.size() != 8 || version.compare(0, 7, "HTTP/1.") != 0 || version[7] < '1' || version[7] > '9')
        return refuse(505, "a WebSocket handshake needs HTTP/1.1, the request says " + version);

    // Host and key are counted, not just noted, because a repeated one is refused after the loop.
    int hosts = 0, keys = 0;
    bool upgrade = false, connection = false, body = false;
    std::string ws_version, key;
    bool version_seen = false;
    for (;;) {
        next_line(line, length);
        if (length == 0) break;
        if (line[0] == ' ' || line[0] == '\t') return refuse(400, "a header line folded onto the next (obsolete line folding)");
        const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
        if (!colon || colon == line) return refuse(400, "a header line without a name and a colon");
        size_t name_length = static_cast<size_t>(colon - line);
        // A space is not a name character, so "Host : x" is refused here as well.
        for (size_t i = 0; i < name_length; ++i)
            if (!token_char(line[i])) return refuse(400, "a header name with a character that names cannot hold");
        const char* value = colon + 1;
        const char* value_end = line + length;
        // Tab is the only control character let through. A carriage return inside the line is
        // caught here, as next_line drops just the one before the line feed.
        for (const char* p = value; p < value_end; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if ((c < ' ' && c != '\t') || c == 0x7F) return refuse(400, "a header value with a control character");
        }
        while (value < value_end && (*value == ' ' || *value == '\t')) ++value;
        while (value_end > value && (value_end[-1] == ' ' || value_end[-1] == '\t')) --value_end;
        size_t value_length = static_cast<size_t>(value_end - value);
        if (same_word(line, name_length, "host")) {
            ++hosts;
            if (value_length == 0) return refuse(400, "an empty Host header");
        } else if (same_word(line, name_length, "upgrade")) {
            // The result is kept across repeated headers, so several Upgrade or Connection lines
            // count as one list.
            upgrade = upgrade || list_holds(value, value_length, "websocket");
        } else if (same_word(line, name_length, "connection")) {
            connection = connection || list_holds(value, value_length, "upgrade");
        } else if (same_word(line, name_length, "sec-websocket-version")) {
            if (version_seen) return refuse(400, "more than one Sec-WebSocket-Version header");
            version_seen = true;
            ws_version.assign(value, value_length);
        } else if (same_word(line, name_length, "sec-websocket-key")) {
            ++keys;
            key.assign(value, value_length);
        } else if (same_word(line, name_length, "content-length")) {
            // Only a plain "0" counts as no body; "00" or an empty value is treated as a body.
            body = body || !(value_length == 1 && value[0] == '0');
        } else if (same_word(line, name_length, "transfer-encoding")) {
            body = true;
        }
    }
    if (hosts != 1) return refuse(400, hosts == 0 ? "no Host header" : "more than one Host header");
    if (!upgrade)
        return refuse(426, "not a WebSocket handshake: no \"Upgrade: websocket\" header",
                      "Upgrade: websocket\r\nConnection: Upgrade\r\n");
    if (!connection) return refuse(400, "the Connection header does not name \"upgrade\"");
    if (!version_seen) return refuse(400, "no Sec-WebSocket-Version header");
    // Compared as text, so "013" is refused too. The extra header tells the client which version
    // to try again with.
    if (ws_version != "13")
        return refuse(426, "Sec-WebSocket-Version " + ws_version + " is not spoken here (13 is)",
                      "Sec-WebSocket-Version: 13\r\n");
    if (keys != 1) return refuse(400, keys == 0 ? "no Sec-WebSocket-Key header" : "more than one Sec-WebSocket-Key header");
    if (!sixteen_bytes_in_base64(key.data(), key.size()))
        return refuse(400, "the Sec-WebSocket-Key is not 16 bytes in base64");
    if (body) return refuse(400, "a handshake request with a body");

    // Set only once every check has passed, so a refused request does not change target_.
    target_ = target;
    response_ = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
    response_ += websocket_accept_value(key.data(), key.size());
    response_ += "\r\n\r\n";
    status_ = status::accepted;
    return status_;
}
