// Decoding of the `data` elements of the scripts: see decode_data.h and, for
// the language itself, the README's "The data language". The vocabulary of
// the language (its elements and what each reads) is declared at the top,
// and the reading takes every name from there.
//
// decode_content walks an element's children in document order and appends
// what each stands for. A nested digest, rc4 or encoder element first has its
// own content decoded (recursively) into a work area of its level, then turns
// those bytes into its result. Every append is bounded by the room left in the
// area of its level, so content beyond an area is cut, whatever its kind.
//
// Memory: the work area of each level comes from the heap, and everything an
// element needs to finish (digest contexts, the RC4 key, the encoder output)
// lives in one scratch record per decoding. One scratch serves every level
// because an element is finished only after all of its content is, and only
// one element is being finished at any time. A stack frame of the recursion
// therefore holds a few words, and a document nested as deep as its table
// allows (3072 entries) decodes without exhausting the stack.
#include "testdata/decode_data.h"

#include <cstring>
#include <memory>

#include "crypto/encodings.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "crypto/sha1.h"
#include "crypto/sha256.h"
#include "engine/attribute_forms.h"
#include "testdata/data_language.h"
#include "testdata/websocket_frames.h"
#include "xml/xml_io.h"

// ---------------------------------------------------------------------------
// The vocabulary of the language: what each element reads. The reading below
// names only what is declared here.

namespace {

const char type_meaning[] = "hex: its own content is read in hex form; anything else (absent too): in text form";
const vocabulary_attribute form_attribute[] = {{"type", value_form::text, type_meaning, "hex text"}};
const vocabulary_attribute data_attributes[] = {
    {"data", value_form::text,
     "inline bytes: the characters of the value; when present and not empty, type and the content are not looked at"},
    {"len", value_form::integer,
     "with inline bytes: from 1 to 199999, the inline text is repeated until exactly len bytes are produced"},
    {"type", value_form::text,
     "without inline bytes: hex reads the content in hex form, text in text form; absent or any other value gives "
     "no bytes at all",
     "hex text"},
};
const vocabulary_attribute rc4_attributes[] = {
    {"type", value_form::text, type_meaning, "hex text"},
    {"pwd", value_form::text, "the key as text (at most 128 characters); when present, key is not looked at"},
    {"pwd-padding", value_form::integer, "when larger than the length of pwd: zero bytes after pwd up to this length"},
    {"key", value_form::text, "without pwd: the key as pairs of hexadecimal digits"},
    {"padding", value_form::integer,
     "when larger than the content: zero bytes after the content up to this length (at most 1000) before encryption"},
};

}  // namespace

const vocabulary_element data_element = {"data", "a byte string: inline bytes, or content in hex form or text form",
                                         listed(data_attributes), {}, &data_content, "type", "data"};

namespace {

const vocabulary_element data_sha1 = {
    "sha1", "the SHA-1 digest of its content: 20 bytes in hex form, 40 hexadecimal characters in text form",
    listed(form_attribute), {}, &data_content};
const vocabulary_element data_sha256 = {
    "sha256", "the SHA-256 digest of its content: 32 bytes, or 64 hexadecimal characters", listed(form_attribute), {},
    &data_content};
const vocabulary_element data_md5 = {"md5", "the MD5 digest of its content: 16 bytes, or 32 hexadecimal characters",
                                     listed(form_attribute), {}, &data_content};
const vocabulary_element data_rc4 = {
    "rc4", "its content encrypted with RC4: raw bytes in hex form, twice as many hexadecimal characters in text form",
    listed(rc4_attributes), {}, &data_content};
const vocabulary_element data_urlencode = {"urlencode", "its content form-urlencoded, as characters",
                                           listed(form_attribute), {}, &data_content};
const vocabulary_element data_base64encode = {"base64encode", "its content in base64, as characters",
                                              listed(form_attribute), {}, &data_content};
const vocabulary_element data_s = {"s", "one space, 0x20"};
const vocabulary_element data_z = {"z", "one zero byte, 0x00"};
const vocabulary_element data_crlf = {"crlf", "a carriage return and a line feed, 0x0D 0x0A"};
const vocabulary_element data_cr = {"cr", "a carriage return, 0x0D"};
const vocabulary_element data_lf = {"lf", "a line feed, 0x0A"};

const vocabulary_element* const content_elements[] = {
    &data_sha1, &data_sha256, &data_md5, &data_rc4, &data_urlencode, &data_base64encode, &data_wsframe, &data_wsmask,
    &data_s, &data_z, &data_crlf, &data_cr, &data_lf};

}  // namespace

const vocabulary_list<const vocabulary_element*> data_content = listed(content_elements);

// ---------------------------------------------------------------------------
// Reading

namespace {

constexpr int32_t repeat_limit = 199999;   // `len` repeats inline bytes from 1 to this
constexpr uint32_t digest_area = 1000;     // content of sha1, sha256, md5 and rc4
constexpr uint32_t encoder_area = 999;     // content of urlencode and base64encode
constexpr uint32_t key_area = 128;         // the RC4 key

const char lower_hex[] = "0123456789abcdef";

// What an element needs after its content is decoded, shared by all levels.
struct scratch_area {
    Md5Context md5;
    Sha1Context sha1;
    Sha256Context sha256;
    Rc4Key rc4;
    uint8_t digest[sha256_digest_size];
    uint8_t key[key_area];
    char encoded[url_encode_area];  // url_encode's limit; base64 of 999 bytes is 1332
};

bool is(const char* text, const char* expected) { return text != nullptr && std::strcmp(text, expected) == 0; }

// The attribute `name` of `element`, which `declared` must declare.
const char* attribute_of(const xml_io& doc, uint16_t element, const vocabulary_element& declared, const char* name) {
    return doc.attribute(element, declared_attribute(declared, name).name);
}

// Whether an element's own content is read in hex form.
bool own_hex_form(const xml_io& doc, uint16_t element, const vocabulary_element& declared) {
    return is(attribute_of(doc, element, declared, "type"), "hex");
}

// Bounded appends into an area of `capacity` bytes at position `pos`; each
// returns the number of bytes it appended (what does not fit is cut).
uint32_t append_bytes(uint8_t* area, uint32_t capacity, uint32_t pos, const void* bytes, uint32_t n) {
    uint32_t room = capacity - pos;
    if (n > room) n = room;
    if (n != 0) std::memcpy(area + pos, bytes, n);
    return n;
}

// Two lower-case hexadecimal digits per byte.
uint32_t append_hex_text(uint8_t* area, uint32_t capacity, uint32_t pos, const uint8_t* bytes, uint32_t n) {
    uint32_t start = pos;
    for (uint32_t i = 0; i < n && pos < capacity; ++i) {
        area[pos++] = static_cast<uint8_t>(lower_hex[bytes[i] >> 4]);
        if (pos < capacity) area[pos++] = static_cast<uint8_t>(lower_hex[bytes[i] & 0x0F]);
    }
    return pos - start;
}

// A digest or RC4 result: raw bytes in hex form, hexadecimal text in text form.
uint32_t append_result(uint8_t* area, uint32_t capacity, uint32_t pos, bool hex_form, const uint8_t* bytes,
                       uint32_t n) {
    return hex_form ? append_bytes(area, capacity, pos, bytes, n) : append_hex_text(area, capacity, pos, bytes, n);
}

// How much of a decoded text of `length` bytes is kept: a final line break
// (LF or CR LF) and the spaces after it are dropped; spaces alone, or spaces
// after anything but a line break, stay.
uint32_t kept_length(const char* text, uint32_t length) {
    uint32_t n = length;
    while (n != 0 && text[n - 1] == ' ') --n;
    if (n == 0 || text[n - 1] != '\n') return length;
    return n >= 2 && text[n - 2] == '\r' ? n - 2 : n - 1;
}

// A nonnegative integer attribute, limited to `limit`; 0 when absent or
// negative.
uint32_t bounded_count(const char* value, uint32_t limit) {
    int32_t n = int_attribute(value);
    if (n <= 0) return 0;
    return static_cast<uint32_t>(n) < limit ? static_cast<uint32_t>(n) : limit;
}

class content_reader {
public:
    explicit content_reader(const xml_io& doc) : doc_(doc) {}

    // The content of `element` in the given form, appended to area[0..capacity).
    uint32_t read(uint16_t element, bool hex_form, uint8_t* area, uint32_t capacity);

private:
    uint32_t hex_text(const char* text, uint8_t* area, uint32_t capacity, uint32_t pos);
    uint32_t plain_text(const char* text, uint8_t* area, uint32_t capacity, uint32_t pos);
    uint32_t nested(uint16_t element, bool hex_form, uint8_t* area, uint32_t capacity, uint32_t pos);
    uint32_t digest(const vocabulary_element& kind, uint16_t element, bool hex_form, uint8_t* area, uint32_t capacity,
                    uint32_t pos);
    uint32_t rc4(uint16_t element, bool hex_form, uint8_t* area, uint32_t capacity, uint32_t pos);
    uint32_t encoder(const vocabulary_element& kind, uint16_t element, uint8_t* area, uint32_t capacity,
                     uint32_t pos);
    uint32_t frame(const vocabulary_element& kind, uint16_t element, uint8_t* area, uint32_t capacity, uint32_t pos);
    uint32_t rc4_key(uint16_t element);
    // Taken from the heap at the first element that needs it.
    scratch_area& scratch() {
        if (!scratch_) scratch_.reset(new scratch_area);
        return *scratch_;
    }

    const xml_io& doc_;
    std::unique_ptr<scratch_area> scratch_;
};

uint32_t content_reader::read(uint16_t element, bool hex_form, uint8_t* area, uint32_t capacity) {
    if (doc_.kind_of(element) != xml_element) return 0;
    uint32_t pos = 0;
    for (uint16_t child = doc_.first_child(xml_any, element); child != xml_none;
         child = doc_.next_child(xml_any, element, child)) {
        const char* text = doc_.text_of(child);
        if (text == nullptr) continue;
        switch (doc_.kind_of(child)) {
        case xml_text:
            pos += hex_form ? hex_text(text, area, capacity, pos) : plain_text(text, area, capacity, pos);
            break;
        case xml_element:
            pos += nested(child, hex_form, area, capacity, pos);
            break;
        default:  // attribute names and values are not content
            break;
        }
    }
    return pos;
}

// Hex form: every adjacent pair of digits is a byte; whatever is not part of
// such a pair (white space, separators, "0x", a lone digit) is passed over.
uint32_t content_reader::hex_text(const char* text, uint8_t* area, uint32_t capacity, uint32_t pos) {
    uint32_t start = pos;
    const char* p = text;
    while (*p != '\0' && pos < capacity) {
        const char* stop = p;
        pos += hex_decode(p, &stop, area + pos, capacity - pos, false);
        p = stop == p ? p + 1 : stop;
    }
    return pos - start;
}

// Text form: the text with its references decoded, less a final line break
// and the spaces after it. unescape_text writes without a bound, so a text
// that might not fit before the end of the area is decoded elsewhere first.
uint32_t content_reader::plain_text(const char* text, uint8_t* area, uint32_t capacity, uint32_t pos) {
    size_t raw = std::strlen(text);  // the decoded text is never longer
    if (raw < capacity - pos) {
        char* out = reinterpret_cast<char*>(area + pos);
        return kept_length(out, xml_io::unescape_text(out, text));
    }
    std::unique_ptr<char[]> decoded(new char[raw + 1]);
    uint32_t length = kept_length(decoded.get(), xml_io::unescape_text(decoded.get(), text));
    return append_bytes(area, capacity, pos, decoded.get(), length);
}

// A child element: what its tag stands for, appended in the form of the
// element it stands in (`hex_form`). Its own content is read in hex form only
// when its own `type` is exactly "hex".
uint32_t content_reader::nested(uint16_t element, bool hex_form, uint8_t* area, uint32_t capacity, uint32_t pos) {
    const char* tag = doc_.text_of(element);
    const vocabulary_element* kind = tag ? find_declared(data_content, tag) : nullptr;
    if (!kind) return 0;  // any other element stands for nothing; its content is not read
    if (kind == &data_sha1 || kind == &data_sha256 || kind == &data_md5)
        return digest(*kind, element, hex_form, area, capacity, pos);
    if (kind == &data_rc4) return rc4(element, hex_form, area, capacity, pos);
    if (kind == &data_urlencode || kind == &data_base64encode) return encoder(*kind, element, area, capacity, pos);
    if (kind == &data_wsframe || kind == &data_wsmask) return frame(*kind, element, area, capacity, pos);
    if (kind == &data_s) return append_bytes(area, capacity, pos, " ", 1);
    if (kind == &data_z) return append_bytes(area, capacity, pos, "\0", 1);
    if (kind == &data_crlf) return append_bytes(area, capacity, pos, "\r\n", 2);
    if (kind == &data_cr) return append_bytes(area, capacity, pos, "\r", 1);
    return append_bytes(area, capacity, pos, "\n", 1);  // lf
}

uint32_t content_reader::digest(const vocabulary_element& kind, uint16_t element, bool hex_form, uint8_t* area,
                                uint32_t capacity, uint32_t pos) {
    std::unique_ptr<uint8_t[]> content(new uint8_t[digest_area]);
    uint32_t n = read(element, own_hex_form(doc_, element, kind), content.get(), digest_area);
    scratch_area& s = scratch();
    uint32_t size;
    if (&kind == &data_sha1) {
        Sha1Init(&s.sha1);
        Sha1Update(&s.sha1, content.get(), n);
        Sha1Final(s.digest, &s.sha1);
        size = sha1_digest_size;
    } else if (&kind == &data_sha256) {
        Sha256Init(&s.sha256);
        Sha256Update(&s.sha256, content.get(), n);
        Sha256Final(s.digest, &s.sha256);
        size = sha256_digest_size;
    } else {
        Md5Init(&s.md5);
        Md5Update(&s.md5, content.get(), n);
        Md5Final(s.digest, &s.md5);
        size = md5_digest_size;
    }
    return append_result(area, capacity, pos, hex_form, s.digest, size);
}

// The key of an `rc4` element into the scratch's key; returns its length (0: no
// usable key). `pwd` wins over `key`; both are cut at the 128-byte key area.
uint32_t content_reader::rc4_key(uint16_t element) {
    uint8_t* key = scratch().key;
    const char* pwd = attribute_of(doc_, element, data_rc4, "pwd");
    if (pwd != nullptr) {
        size_t length = std::strlen(pwd);
        uint32_t n = length < key_area ? static_cast<uint32_t>(length) : key_area;
        std::memcpy(key, pwd, n);
        uint32_t padded = bounded_count(attribute_of(doc_, element, data_rc4, "pwd-padding"), key_area);
        if (padded > n) {
            std::memset(key + n, 0, padded - n);
            n = padded;
        }
        return n;
    }
    const char* hex = attribute_of(doc_, element, data_rc4, "key");
    return hex != nullptr ? hex_decode(hex, nullptr, key, key_area, true) : 0;
}

// Without a usable key (no `pwd` and no `key`, an empty `pwd` without
// `pwd-padding`, or a `key` without a whole digit pair) the element stands
// for nothing, like an unknown element: RC4 needs a key of at least one byte.
uint32_t content_reader::rc4(uint16_t element, bool hex_form, uint8_t* area, uint32_t capacity, uint32_t pos) {
    std::unique_ptr<uint8_t[]> content(new uint8_t[digest_area]);
    uint32_t n = read(element, own_hex_form(doc_, element, data_rc4), content.get(), digest_area);
    uint32_t key_length = rc4_key(element);
    if (key_length == 0) return 0;
    uint32_t padded = bounded_count(attribute_of(doc_, element, data_rc4, "padding"), digest_area);
    if (padded > n) {
        std::memset(content.get() + n, 0, padded - n);
        n = padded;
    }
    scratch_area& s = scratch();
    Rc4SetKey(&s.rc4, static_cast<uint16_t>(key_length), s.key);
    Rc4Crypt(&s.rc4, n, content.get(), content.get());
    return append_result(area, capacity, pos, hex_form, content.get(), n);
}

// urlencode stops at the first zero byte of its content; base64encode takes
// all of it. Both results are characters, the same in either form.
uint32_t content_reader::encoder(const vocabulary_element& kind, uint16_t element, uint8_t* area, uint32_t capacity,
                                 uint32_t pos) {
    std::unique_ptr<uint8_t[]> content(new uint8_t[encoder_area + 1]);
    uint32_t n = read(element, own_hex_form(doc_, element, kind), content.get(), encoder_area);
    content[n] = 0;
    char* encoded = scratch().encoded;
    uint32_t length = &kind == &data_urlencode
                          ? url_encode(reinterpret_cast<const char*>(content.get()), encoded)
                          : base64_encode(content.get(), static_cast<int32_t>(n), encoded);
    return append_bytes(area, capacity, pos, encoded, length);
}

// A frame or a mask: its own content first, in an area as large as the
// result of a data element (so a frame's length never depends on where it
// stands), then the frame built around it or the content masked.
uint32_t content_reader::frame(const vocabulary_element& kind, uint16_t element, uint8_t* area, uint32_t capacity,
                               uint32_t pos) {
    std::unique_ptr<uint8_t[]> content(new uint8_t[frame_content_area]);
    uint32_t n = read(element, own_hex_form(doc_, element, kind), content.get(), frame_content_area);
    return &kind == &data_wsframe ? append_frame(doc_, element, content.get(), n, area, capacity, pos)
                                  : append_masked(doc_, element, content.get(), n, area, capacity, pos);
}

}  // namespace

uint32_t decode_content(const xml_io& doc, uint16_t element, bool hex_form, uint8_t* area, uint32_t capacity) {
    content_reader reader(doc);
    return reader.read(element, hex_form, area, capacity);
}

// The content could be assembled in a larger area and cut to 8192 bytes
// afterwards; since every append is cut at the room left, decoding straight
// into the destination gives exactly those first 8192 bytes.
uint32_t decode_data(const xml_io& doc, uint16_t element, uint8_t* dest) {
    if (doc.kind_of(element) != xml_element) return 0;
    const char* inline_bytes = attribute_of(doc, element, data_element, "data");
    if (inline_bytes != nullptr && inline_bytes[0] != '\0') {
        size_t length = std::strlen(inline_bytes);
        int32_t repeat = int_attribute(attribute_of(doc, element, data_element, "len"));
        size_t total = repeat >= 1 && repeat <= repeat_limit ? static_cast<size_t>(repeat) : length;
        if (total > decoded_data_size) total = decoded_data_size;
        for (size_t i = 0; i < total; ++i) dest[i] = static_cast<uint8_t>(inline_bytes[i % length]);
        return static_cast<uint32_t>(total);
    }
    const char* type = attribute_of(doc, element, data_element, "type");
    if (!is(type, "hex") && !is(type, "text")) return 0;
    return decode_content(doc, element, is(type, "hex"), dest, decoded_data_size);
}
