// The WebSocket elements of the data language (see websocket_frames.h and
// the README's "WebSocket frames"): their vocabulary, how a frame's
// attributes are read into its header, and the review that says why an
// element stands for no bytes.
//
// A frame is laid out as RFC 6455 section 5.2 draws it: the first byte (FIN,
// RSV1 to RSV3, the opcode), the second (MASK and the 7-bit length code),
// the extended length of 16 or 64 bits when the code is 126 or 127, the
// masking key, then the payload, masked when there is a key. The length form
// is chosen as the client does (websocket/websocket_frame.cpp): 7 bits below
// 126, 16 bits up to 65535, 64 bits beyond; `length-bits` forces one.
#include "testdata/websocket_frames.h"

#include <cinttypes>
#include <cstring>
#include <memory>

#include "crypto/hex_digit.h"
#include "engine/bounded.h"
#include "engine/warnings.h"
#include "testdata/data_language.h"
#include "testdata/decode_data.h"
#include "xml/xml_io.h"

namespace {

void review_frame(const xml_io& doc, uint16_t element);
void review_mask(const xml_io& doc, uint16_t element);

const char type_meaning[] = "hex: its own content is read in hex form; anything else (absent too): in text form";
const char key_meaning[] =
    "the masking key: its 4 bytes as 8 hexadecimal digits, in the order they go on the wire (a client's key "
    "from GetRandom ret=\"0x3d21fa37\" is 37fa213d)";

const vocabulary_attribute frame_attributes[] = {
    {"type", value_form::text, type_meaning, "hex text"},
    {"opcode", value_form::text,
     "continuation (0, also when absent), text (1), binary (2), close (8), ping (9), pong (10), or a number from 0 "
     "to 15; any other value: the frame stands for no bytes",
     "continuation text binary close ping pong 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"},
    {"fin", value_form::text, "false: FIN clear (more fragments of the message follow); absent or any other value: set",
     "true false"},
    {"rsv1", value_form::boolean, "the reserved bit RSV1 (0x40 of the first byte)"},
    {"rsv2", value_form::boolean, "the reserved bit RSV2 (0x20 of the first byte)"},
    {"rsv3", value_form::boolean, "the reserved bit RSV3 (0x10 of the first byte)"},
    {"mask", value_form::text,
     "the masking key: its 4 bytes as 8 hexadecimal digits, in the order they go on the wire (a client's key "
     "from GetRandom ret=\"0x3d21fa37\" is 37fa213d); MASK is set and the payload masked. Absent: unmasked"},
    {"code", value_form::integer,
     "a status code from 0 to 65535: its two bytes, most significant first, open the payload before the content "
     "(a close frame's code, 1000 for a normal closure)"},
    {"length", value_form::integer,
     "the payload length the header states, whatever the payload holds (a header alone, a frame cut short); "
     "absent: the length of the payload"},
    {"length-bits", value_form::text,
     "the length field: 7 (lengths to 125), 16 (to 65535) or 64 bits; absent: the fewest that hold the length, as "
     "the client chooses",
     "7 16 64"},
    {"part", value_form::text,
     "only a part of the frame: header (all before the payload), header-start (its first two bytes), header-rest "
     "(the extended length and the masking key), payload (as it is sent, masked when masked); absent: the whole frame",
     "header header-start header-rest payload"},
};

const vocabulary_attribute mask_attributes[] = {
    {"type", value_form::text, type_meaning, "hex text"},
    {"key", value_form::text, key_meaning},
};

}  // namespace

const vocabulary_element data_wsframe = {
    "wsframe", "a WebSocket frame (RFC 6455) with its content as the payload: the same bytes in both forms",
    listed(frame_attributes), {}, &data_content, nullptr, nullptr, review_frame};
const vocabulary_element data_wsmask = {
    "wsmask", "its content masked with a WebSocket masking key, as a frame's payload is: the same bytes in both forms",
    listed(mask_attributes), {}, &data_content, nullptr, nullptr, review_mask};

namespace {

// The opcodes by name; the reserved ones have none.
const char* const opcode_names[16] = {"continuation", "text", "binary", nullptr, nullptr, nullptr, nullptr, nullptr,
                                      "close",        "ping", "pong"};
constexpr uint8_t fin_bit = 0x80, rsv1_bit = 0x40, rsv2_bit = 0x20, rsv3_bit = 0x10, mask_bit = 0x80;
constexpr uint64_t largest_7_bit = 125, largest_16_bit = 0xFFFF;
constexpr uint32_t largest_header = 2 + 8 + 4;

bool is(const char* text, const char* expected) { return text != nullptr && std::strcmp(text, expected) == 0; }

// The attribute `name` of `element`, which `declared` must declare.
const char* attribute_of(const xml_io& doc, uint16_t element, const vocabulary_element& declared, const char* name) {
    return doc.attribute(element, declared_attribute(declared, name).name);
}

// The opcode that a value of `opcode` names (a name, or a number from 0 to
// 15 written as the list of values has it), or -1. Absent is a continuation.
int opcode_of(const char* value) {
    if (value == nullptr) return 0;
    for (int code = 0; code < 16; ++code) {
        char number[4];
        format_into(number, sizeof number, "%d", code);
        if (std::strcmp(value, number) == 0 || is(opcode_names[code], value)) return code;
    }
    return -1;
}

// An integer attribute of up to 64 bits, read as the integer form is: white
// space and a sign, then decimal, hexadecimal after 0x or octal after a
// leading 0, up to the first character that does not fit; absent, or without
// a digit, 0. False for a value below 0 or beyond 64 bits.
bool wide_integer(const char* value, uint64_t& out) {
    out = 0;
    if (value == nullptr) return true;
    const char* p = value;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit_value(p[2]) != not_hex_digit) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    for (unsigned digit; (digit = hex_digit_value(*p)) < base; ++p) {
        if (out > (UINT64_MAX - digit) / base) return false;
        out = out * base + digit;
    }
    return !negative || out == 0;
}

// A masking key: exactly 8 hexadecimal digits, the key's bytes in wire order.
bool masking_key(const char* value, uint8_t key[4]) {
    if (value == nullptr) return false;
    for (int i = 0; i < 4; ++i) {
        uint8_t high = hex_digit_value(value[2 * i]);
        if (high == not_hex_digit) return false;
        uint8_t low = hex_digit_value(value[2 * i + 1]);
        if (low == not_hex_digit) return false;
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return value[8] == '\0';
}

// Why an element stands for no bytes: the attribute, its value, what is wrong
// with it and what to write instead. A value outside an attribute's list is
// warned about by the table's own review (`listed`).
struct frame_problem {
    const char* attribute = nullptr;
    const char* value = nullptr;
    char what[96] = "";
    const char* advice = "";
    char advice_area[200] = "";  // an advice made for the value
    bool listed = false;
};

enum class frame_part : uint8_t { whole, header, header_start, header_rest, payload };

// What a wsframe element states.
struct frame_form {
    uint8_t first = 0;  // FIN, RSV1 to RSV3, the opcode
    bool masked = false;
    uint8_t key[4] = {};
    bool has_code = false;
    uint8_t code[2] = {};
    uint64_t length = 0;  // the length the header states
    unsigned length_bits = 7;
    frame_part part = frame_part::whole;
};

// What to write for a masking key `value` that is no key. A key written as
// the number GetRandom returns ("0x3d21fa37") is shown with its bytes in wire
// order, least significant first, as the client puts them.
const char* key_advice(const char* attribute, const char* value, frame_problem& problem) {
    bool number = value[0] == '0' && value[1] == 'x';
    for (int i = 0; number && i < 8; ++i) number = hex_digit_value(value[2 + i]) != not_hex_digit;
    if (number && value[10] == '\0') {
        const char* d = value + 2;
        format_into(problem.advice_area, sizeof problem.advice_area,
                    "a masking key is its 4 bytes in wire order, not a number: the client's key from GetRandom "
                    "ret=\"%s\" is %s=\"%c%c%c%c%c%c%c%c\"",
                    value, attribute, d[6], d[7], d[4], d[5], d[2], d[3], d[0], d[1]);
        return problem.advice_area;
    }
    format_into(problem.advice_area, sizeof problem.advice_area,
                "write the key's 4 bytes as 8 hexadecimal digits in the order they go on the wire, such as "
                "%s=\"37fa213d\" (the client's key from GetRandom ret=\"0x3d21fa37\")",
                attribute);
    return problem.advice_area;
}

bool refuse(frame_problem& problem, const char* attribute, const char* value, const char* advice, bool listed,
            const char* what) {
    problem.attribute = attribute;
    problem.value = value ? value : "";
    copy_into(problem.what, sizeof problem.what, what);
    problem.advice = advice;
    problem.listed = listed;
    return false;
}

// Reads the attributes of the wsframe `element`, whose content is
// `content_length` bytes, into `form`; false, with the reason in `problem`,
// when no frame can be built from them.
bool read_frame(const xml_io& doc, uint16_t element, uint32_t content_length, frame_form& form,
                frame_problem& problem) {
    const vocabulary_element& d = data_wsframe;
    const char* opcode = attribute_of(doc, element, d, "opcode");
    int code = opcode_of(opcode);
    if (code < 0) return refuse(problem, "opcode", opcode, "", true, "");
    form.first = static_cast<uint8_t>(code);
    if (!is(attribute_of(doc, element, d, "fin"), "false")) form.first |= fin_bit;
    if (doc.attribute_flag(element, declared_attribute(d, "rsv1").name)) form.first |= rsv1_bit;
    if (doc.attribute_flag(element, declared_attribute(d, "rsv2").name)) form.first |= rsv2_bit;
    if (doc.attribute_flag(element, declared_attribute(d, "rsv3").name)) form.first |= rsv3_bit;

    const char* mask = attribute_of(doc, element, d, "mask");
    if (mask != nullptr) {
        if (!masking_key(mask, form.key))
            return refuse(problem, "mask", mask, key_advice("mask", mask, problem), false,
                          "is not 4 bytes as 8 hexadecimal digits");
        form.masked = true;
    }

    const char* status = attribute_of(doc, element, d, "code");
    if (status != nullptr) {
        uint64_t value;
        if (!wide_integer(status, value) || value > 0xFFFF)
            return refuse(problem, "code", status, "a status code is 0 to 65535, such as 1000 (a normal closure)",
                          false, "is no 16-bit status code");
        form.has_code = true;
        form.code[0] = static_cast<uint8_t>(value >> 8);
        form.code[1] = static_cast<uint8_t>(value);
    }

    const char* length = attribute_of(doc, element, d, "length");
    if (length != nullptr) {
        if (!wide_integer(length, form.length))
            return refuse(problem, "length", length, "a payload length is 0 to 18446744073709551615", false,
                          "is no 64-bit payload length");
    } else {
        form.length = content_length + (form.has_code ? 2u : 0u);
    }

    const char* bits = attribute_of(doc, element, d, "length-bits");
    if (bits == nullptr) {
        form.length_bits = form.length <= largest_7_bit ? 7 : form.length <= largest_16_bit ? 16 : 64;
    } else {
        form.length_bits = is(bits, "7") ? 7 : is(bits, "16") ? 16 : is(bits, "64") ? 64 : 0;
        if (form.length_bits == 0) return refuse(problem, "length-bits", bits, "", true, "");
        uint64_t largest = form.length_bits == 7 ? largest_7_bit : form.length_bits == 16 ? largest_16_bit : UINT64_MAX;
        if (form.length > largest) {
            char what[96];
            format_into(what, sizeof what, "holds no payload length of %" PRIu64, form.length);
            return refuse(problem, "length-bits", bits,
                          "7 bits hold lengths up to 125, 16 bits up to 65535: give more, or leave length-bits out "
                          "for the fewest that hold the length",
                          false, what);
        }
    }

    const char* part = attribute_of(doc, element, d, "part");
    if (part == nullptr) form.part = frame_part::whole;
    else if (is(part, "header")) form.part = frame_part::header;
    else if (is(part, "header-start")) form.part = frame_part::header_start;
    else if (is(part, "header-rest")) form.part = frame_part::header_rest;
    else if (is(part, "payload")) form.part = frame_part::payload;
    else return refuse(problem, "part", part, "", true, "");
    return true;
}

// The header `form` states, into `header`; returns its length (2 to 14).
uint32_t frame_header(const frame_form& form, uint8_t* header) {
    header[0] = form.first;
    uint32_t n = 2;
    if (form.length_bits == 7) {
        header[1] = static_cast<uint8_t>(form.length);
    } else if (form.length_bits == 16) {
        header[1] = 126;
        header[n++] = static_cast<uint8_t>(form.length >> 8);
        header[n++] = static_cast<uint8_t>(form.length);
    } else {
        header[1] = 127;
        for (int shift = 56; shift >= 0; shift -= 8) header[n++] = static_cast<uint8_t>(form.length >> shift);
    }
    if (form.masked) {
        header[1] |= mask_bit;
        std::memcpy(header + n, form.key, 4);
        n += 4;
    }
    return n;
}

// Appends `n` bytes to area[pos..capacity), each XORed with the key byte of
// its place in the payload (`offset` onwards) when there is a key; returns
// how many fitted.
uint32_t append_payload(uint8_t* area, uint32_t capacity, uint32_t pos, const uint8_t* bytes, uint32_t n,
                        const uint8_t* key, uint32_t offset) {
    uint32_t room = capacity - pos;
    if (n > room) n = room;
    for (uint32_t i = 0; i < n; ++i)
        area[pos + i] = key ? static_cast<uint8_t>(bytes[i] ^ key[(offset + i) % 4]) : bytes[i];
    return n;
}

// A frame's content: decoded again for the review, in the area the
// decoding gives it.
uint32_t frame_content(const xml_io& doc, uint16_t element, const vocabulary_element& declared, uint8_t* area) {
    bool hex = is(attribute_of(doc, element, declared, "type"), "hex");
    return decode_content(doc, element, hex, area, frame_content_area);
}

void warn_refused(const vocabulary_element& declared, uint16_t element, const frame_problem& problem) {
    if (problem.listed) return;  // the table's review names the value and the list
    warn_element(warn_unknown_value, element, problem.advice, "<%s> has %s=\"%.40s\", which %s: it stands for no bytes",
                 declared.name, problem.attribute, problem.value, problem.what);
}

void review_frame(const xml_io& doc, uint16_t element) {
    std::unique_ptr<uint8_t[]> content(new uint8_t[frame_content_area]);
    uint32_t n = frame_content(doc, element, data_wsframe, content.get());
    frame_form form;
    frame_problem problem;
    if (!read_frame(doc, element, n, form, problem)) warn_refused(data_wsframe, element, problem);
}

void review_mask(const xml_io& doc, uint16_t element) {
    const char* key = attribute_of(doc, element, data_wsmask, "key");
    uint8_t bytes[4];
    if (key == nullptr) {
        warn_element(warn_unknown_value, element, "write the key's 4 bytes as 8 hexadecimal digits: key=\"37fa213d\"",
                     "<%s> has no key: it stands for no bytes", data_wsmask.name);
    } else if (!masking_key(key, bytes)) {
        frame_problem problem;
        refuse(problem, "key", key, key_advice("key", key, problem), false, "is not 4 bytes as 8 hexadecimal digits");
        warn_refused(data_wsmask, element, problem);
    }
}

}  // namespace

uint32_t append_frame(const xml_io& doc, uint16_t element, const uint8_t* payload, uint32_t length, uint8_t* area,
                      uint32_t capacity, uint32_t pos) {
    frame_form form;
    frame_problem problem;
    if (!read_frame(doc, element, length, form, problem)) return 0;
    uint8_t header[largest_header];
    uint32_t header_length = frame_header(form, header);
    const uint8_t* key = form.masked ? form.key : nullptr;
    const uint32_t start = pos;
    switch (form.part) {
    case frame_part::header_start: return append_payload(area, capacity, pos, header, 2, nullptr, 0);
    case frame_part::header_rest: return append_payload(area, capacity, pos, header + 2, header_length - 2, nullptr, 0);
    case frame_part::header: return append_payload(area, capacity, pos, header, header_length, nullptr, 0);
    case frame_part::whole: pos += append_payload(area, capacity, pos, header, header_length, nullptr, 0); break;
    case frame_part::payload: break;
    }
    uint32_t offset = 0;
    if (form.has_code) {
        pos += append_payload(area, capacity, pos, form.code, 2, key, 0);
        offset = 2;
    }
    pos += append_payload(area, capacity, pos, payload, length, key, offset);
    return pos - start;
}

uint32_t append_masked(const xml_io& doc, uint16_t element, const uint8_t* content, uint32_t length, uint8_t* area,
                       uint32_t capacity, uint32_t pos) {
    uint8_t key[4];
    if (!masking_key(attribute_of(doc, element, data_wsmask, "key"), key)) return 0;
    return append_payload(area, capacity, pos, content, length, key, 0);
}
