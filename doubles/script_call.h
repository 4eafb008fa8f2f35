// The pieces of the check protocol that every client-side double shares:
// taking the call element of the next `chk` step addressed to a double,
// taking the event element of an `exe` step, and comparing a byte string
// that a module produced with the `data` element of a step.
//
// Everything these helpers return points into the engine's current document
// and is valid only until the next next_check: a double reads all it needs
// from its step before it calls anything that may consume another step.
#pragma once

#include <cstdint>

#include "xml/xml_io.h"

// Consumes the next step (next_check with `object`) and returns its first child
// element when that element's tag is `operation`; xml_none on a miss (no step
// for this object, no child element, or another tag).
uint16_t expected_call(const char* object, const char* operation);

// The first child element of the `exe` step at `step`, or xml_none.
uint16_t event_element(uint16_t step);

// True when `element` exists and its tag is `tag`, byte for byte.
bool has_tag(uint16_t element, const char* tag);

// Compares `length` bytes at `actual` with the bytes that the `data` child of
// `element` denotes. On a difference, when a `data` child exists, dumps the
// expected and then the actual bytes (each with its own length) before
// returning false. Without a `data` child nothing matches.
bool same_data(uint16_t element, const void* actual, uint32_t length);
