// The bytes of a recorded WebSocket connection as frames (see
// session_frames.h). A frame is laid out as RFC 6455 section 5.2 draws it:
// the first byte (FIN, RSV1 to RSV3, the opcode), the second (MASK and the
// 7-bit length code), 16 or 64 bits of length after the codes 126 and 127,
// the masking key, the payload.
#include "live/session_frames.h"

#include <cstring>

namespace {

const char hex_digits[] = "0123456789abcdef";

void put_hex(std::string& out, uint8_t b) {
    out += hex_digits[b >> 4];
    out += hex_digits[b & 15];
}

// The text of one hex line for its comment, or false when the line holds a
// byte that is not printable (line breaks and tabs are shown escaped) or
// would end the comment early.
bool comment_text(const uint8_t* bytes, uint32_t length, std::string& text) {
    text.clear();
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        if (b == '\r') text += "\\r";
        else if (b == '\n') text += "\\n";
        else if (b == '\t') text += "\\t";
        else if (b == '\\') text += "\\\\";
        else if (b >= 0x20 && b < 0x7F) text += static_cast<char>(b);
        else return false;
    }
    return text.find("--") == std::string::npos && (text.empty() || text.back() != '-');
}

// The bytes as a comment beside the element that stands for them: the first
// ones, and how many there are when they are more.
std::string bytes_comment(const uint8_t* bytes, uint64_t length) {
    constexpr uint64_t shown = 24;
    std::string text = "  <!--";
    for (uint64_t i = 0; i < length && i < shown; ++i) {
        text += ' ';
        put_hex(text, bytes[i]);
    }
    if (length > shown) text += " ... (" + std::to_string(length) + " bytes)";
    return text + " -->";
}

const char* const opcode_names[16] = {"continuation", "text", "binary", nullptr, nullptr, nullptr, nullptr, nullptr,
                                      "close",        "ping", "pong"};
constexpr uint8_t fin_bit = 0x80, mask_bit = 0x80;

uint32_t header_length(const uint8_t* two) {
    const uint8_t code = two[1] & 0x7F;
    return 2 + (code == 126 ? 2 : code == 127 ? 8 : 0) + ((two[1] & mask_bit) ? 4 : 0);
}

// What a header says, from its bytes (all `need` of them, or the first two).
struct header_fields {
    uint8_t first = 0;
    bool masked = false;
    uint8_t key[4] = {};
    uint8_t code = 0;  // the 7-bit length code
    uint64_t length = 0;
    unsigned bits = 7;
};

header_fields fields_of(const uint8_t* header, uint32_t have) {
    header_fields f;
    f.first = header[0];
    f.masked = (header[1] & mask_bit) != 0;
    f.code = header[1] & 0x7F;
    f.bits = f.code == 126 ? 16 : f.code == 127 ? 64 : 7;
    const uint32_t need = header_length(header);
    if (f.bits == 7) f.length = f.code;
    else if (have >= 2 + f.bits / 8)
        for (uint32_t i = 0; i < f.bits / 8; ++i) f.length = f.length << 8 | header[2 + i];
    if (f.masked && have >= need) std::memcpy(f.key, header + need - 4, 4);
    return f;
}

// Whether a payload can stand as text in a wsframe: printable bytes, and
// none that the reader would drop (white space at the start).
bool as_text(const uint8_t* bytes, uint64_t length) {
    if (length == 0 || bytes[0] == ' ') return false;
    for (uint64_t i = 0; i < length; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
    return true;
}

enum class part { whole, header, header_start, header_rest, payload };

// A wsframe element for a frame or a part of it: the header's fields as
// attributes and, where the part holds it, the payload (unmasked) as its
// content; `payload` null for a part without one.
std::string frame_element(const header_fields& f, part which, bool length_known, const uint8_t* payload,
                          uint64_t payload_length) {
    const uint8_t opcode = f.first & 0x0F;
    std::string e = "<wsframe opcode=\"";
    e += opcode_names[opcode] ? opcode_names[opcode] : std::to_string(opcode);
    e += '"';
    if (!(f.first & fin_bit)) e += " fin=\"false\"";
    if (f.first & 0x40) e += " rsv1=\"true\"";
    if (f.first & 0x20) e += " rsv2=\"true\"";
    if (f.first & 0x10) e += " rsv3=\"true\"";
    if (f.masked && which != part::header_start) {
        e += " mask=\"";
        for (uint8_t b : f.key) put_hex(e, b);
        e += '"';
    }
    // The payload, unmasked; a close frame's status code as its attribute.
    std::string content(payload ? reinterpret_cast<const char*>(payload) : "", payload ? payload_length : 0);
    if (f.masked)
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(content[i] ^ f.key[i % 4]);
    if (opcode == 8 && content.size() >= 2) {
        e += " code=\"" + std::to_string(static_cast<uint8_t>(content[0]) << 8 | static_cast<uint8_t>(content[1])) + "\"";
        content.erase(0, 2);
    }
    // The length as the header states it, where the content does not give it.
    const unsigned fewest = f.length <= 125 ? 7 : f.length <= 0xFFFF ? 16 : 64;
    if (length_known && !payload && f.length != 0) e += " length=\"" + std::to_string(f.length) + "\"";
    if (which == part::header_start ? f.bits != 7 : f.bits != fewest) e += " length-bits=\"" + std::to_string(f.bits) + "\"";
    static const char* const part_names[] = {nullptr, "header", "header-start", "header-rest", "payload"};
    if (which != part::whole) e += std::string(" part=\"") + part_names[static_cast<int>(which)] + "\"";
    if (content.empty()) return e + "/>";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(content.data());
    if (as_text(bytes, content.size())) {
        e += '>';
        for (char c : content) {
            if (c == '&') e += "&amp;";
            else if (c == '<') e += "&lt;";
            else if (c == '>') e += "&gt;";
            else e += c;
        }
        return e + "</wsframe>";
    }
    e += " type=\"hex\">";
    if (content.size() <= 16) {
        for (size_t i = 0; i < content.size(); ++i) {
            if (i > 0) e += ' ';
            put_hex(e, bytes[i]);
        }
        return e + "</wsframe>";
    }
    for (size_t i = 0; i < content.size(); ++i) {
        e += i % 16 == 0 ? "\n      " : " ";
        put_hex(e, bytes[i]);
    }
    return e + "\n    </wsframe>";
}

std::string element_line(const std::string& element, const uint8_t* bytes, uint64_t length) {
    return "    " + element + bytes_comment(bytes, length) + "\n";
}

}  // namespace

std::string hex_lines(const uint8_t* data, uint32_t length) {
    std::string out, text;
    for (uint32_t offset = 0; offset < length; offset += 16) {
        uint32_t n = length - offset < 16 ? length - offset : 16;
        out += "   ";
        for (uint32_t i = 0; i < n; ++i) {
            out += ' ';
            put_hex(out, data[offset + i]);
        }
        if (comment_text(data + offset, n, text)) {
            out.append(3 * (16 - n), ' ');
            out += "  <!-- " + text + " -->";
        }
        out += '\n';
    }
    return out;
}

std::string frame_stream::describe(const uint8_t* bytes, uint32_t length) {
    std::string out;
    uint32_t pos = 0;
    if (in_handshake_) pos = handshake(bytes, length, out);
    if (pos < length) {
        if (raw_) out += hex_lines(bytes + pos, length - pos);
        else frames(bytes + pos, length - pos, out);
    }
    return out;
}

// The request or the response, up to the empty line that ends its header.
uint32_t frame_stream::handshake(const uint8_t* bytes, uint32_t length, std::string& out) {
    uint32_t end = 0;
    for (uint32_t i = 0; i < length && end == 0; ++i) {
        if (handshake_seen_.size() < 12) handshake_seen_ += static_cast<char>(bytes[i]);
        window_ = window_ << 8 | bytes[i];
        if (window_ == 0x0D0A0D0Au) end = i + 1;
    }
    out += hex_lines(bytes, end ? end : length);
    if (end == 0) return length;
    in_handshake_ = false;
    // Frames follow a response only when it switches protocols.
    if (!from_client_ && !(handshake_seen_.compare(0, 5, "HTTP/") == 0 && handshake_seen_.size() == 12 &&
                           handshake_seen_.compare(9, 3, "101") == 0))
        raw_ = true;
    return end;
}

void frame_stream::header_known() {
    const header_fields f = fields_of(current_.header, current_.need);
    current_.length = f.length;
    current_.masked = f.masked;
}

// Frames and their parts, the one the stream is in first.
void frame_stream::frames(const uint8_t* bytes, uint32_t length, std::string& out) {
    uint32_t pos = 0;
    while (pos < length) {
        frame& f = current_;
        const uint32_t available = length - pos;
        const uint8_t* at = bytes + pos;
        if (f.have == 0 && available >= 2) {
            // A frame begins here.
            f.need = header_length(at);
            const uint32_t in_header = available < f.need ? available : f.need;
            std::memcpy(f.header, at, in_header);
            f.have = in_header;
            if (in_header < f.need) {
                // The header goes on in a later piece.
                header_fields h = fields_of(f.header, f.have);
                if (in_header == 2 && !h.masked)
                    out += element_line(frame_element(h, part::header_start, false, nullptr, 0), at, 2);
                else
                    out += hex_lines(at, in_header);
                pos += in_header;
                continue;
            }
            header_known();
            const header_fields h = fields_of(f.header, f.need);
            const uint64_t after = available - f.need;
            if (after >= f.length) {
                const uint32_t size = f.need + static_cast<uint32_t>(f.length);
                out += element_line(frame_element(h, part::whole, true, at + f.need, f.length), at, size);
                pos += size;
                f = frame();
                continue;
            }
            out += element_line(frame_element(h, part::header, true, nullptr, 0), at, f.need);
            if (after > 0) out += hex_lines(at + f.need, static_cast<uint32_t>(after));
            f.payload_done = after;
            pos = length;
            continue;
        }
        if (f.have < f.need) {
            // The rest of a header: whole after the first two bytes, or a piece of it.
            uint32_t take = f.need - f.have;
            if (f.have == 1) take = 1;  // the second byte says how long the header is
            if (take > available) take = available;
            std::memcpy(f.header + f.have, at, take);
            const bool rest_whole = f.have == 2 && take == f.need - 2;
            f.have += take;
            if (f.have == 2) f.need = header_length(f.header);
            if (rest_whole) {
                header_known();
                out += element_line(frame_element(fields_of(f.header, f.need), part::header_rest, true, nullptr, 0),
                                    at, take);
            } else {
                out += hex_lines(at, take);
                if (f.have == f.need) header_known();
            }
            pos += take;
            if (f.have == f.need && f.length == 0) f = frame();
            continue;
        }
        // The payload.
        const uint64_t left = f.length - f.payload_done;
        const uint32_t take = left < available ? static_cast<uint32_t>(left) : available;
        if (f.payload_done == 0 && take == left)
            out += element_line(frame_element(fields_of(f.header, f.need), part::payload, true, at, take), at, take);
        else
            out += hex_lines(at, take);
        f.payload_done += take;
        pos += take;
        if (f.payload_done == f.length) f = frame();
    }
}
