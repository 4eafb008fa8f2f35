// The WebSocket elements of the data language: <wsframe> builds one frame
// after RFC 6455 (section 5.2) from its parts, so that a script states the
// frames a client sends and a server delivers as what they mean instead of
// bytes worked out by hand; <wsmask> applies the masking of section 5.3 to
// its content on its own.
//
// decode_data.cpp decodes an element's content (the payload) as it does
// every element's and hands the bytes over here. An element with a value no
// frame can be built from (a masking key that is no 4 bytes, a length field
// too small for the length) stands for no bytes, and the review of the step
// says why.
#pragma once

#include <cstdint>

#include "engine/vocabulary.h"

class xml_io;

// <wsframe opcode fin rsv1 rsv2 rsv3 mask code length length-bits part type>payload</wsframe>
extern const vocabulary_element data_wsframe;
// <wsmask key type>content</wsmask>
extern const vocabulary_element data_wsmask;

// The most content a frame or a mask reads, wherever it stands: as much as
// the result of a data element holds.
constexpr uint32_t frame_content_area = 8192;

// Appends the bytes that the wsframe `element` stands for, with `payload`
// (its decoded content, `length` bytes) after the status code of `code`, to
// area[pos..capacity) and returns how many it appended: what does not fit
// is cut.
uint32_t append_frame(const xml_io& doc, uint16_t element, const uint8_t* payload, uint32_t length, uint8_t* area,
                      uint32_t capacity, uint32_t pos);

// The same for the wsmask `element`: its content masked with its key.
uint32_t append_masked(const xml_io& doc, uint16_t element, const uint8_t* content, uint32_t length, uint8_t* area,
                       uint32_t capacity, uint32_t pos);
