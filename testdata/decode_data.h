// The data language of the scripts: turns a `data` element into the bytes it
// states.
//
// The doubles that deal in bytes find the `data` child of their step's call or
// event element and hand it to decode_data; they compare the result with what
// a module sent, or deliver it to the module. A `data` element gives inline
// bytes (its `data` attribute, repeated to `len`) or content read in hex form
// or text form, with nested digests, RC4, URL and base64 encoding, WebSocket
// frames and masking (websocket_frames.h) and single control bytes. The
// README's "The data language" describes it for authors.
#pragma once

#include <cstdint>

class xml_io;

// Bytes decode_data writes at most: the caller's destination holds this many.
constexpr uint32_t decoded_data_size = 8192;

// Decodes the `data` element `element` of `doc` into `dest` (decoded_data_size
// bytes) and returns the number of bytes written, 0 to 8192. Anything beyond
// 8192 bytes is cut; xml_none, an entry that is no element, or an element with
// neither inline bytes nor a `type` of "hex" or "text" gives 0.
uint32_t decode_data(const xml_io& doc, uint16_t element, uint8_t* dest);

// Appends the bytes of the content of `element` (its character data and child
// elements, in document order), read in hex form or text form, to `area` and
// returns their number. Nothing is ever written beyond `capacity` bytes: what
// does not fit is cut. Nested elements are decoded in work areas of their own,
// taken from the heap, so the depth of the nesting does not weigh on the stack.
uint32_t decode_content(const xml_io& doc, uint16_t element, bool hex_form, uint8_t* area, uint32_t capacity);
