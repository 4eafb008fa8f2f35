// xml_escapes: the entities that the XML writer puts in an attribute value in
// place of the bytes that a value cannot hold as they are.
//
// The writer (xml_io::escape_text) escapes every value of the result log with
// this table, and the HTML report shows a value as the log has it by escaping
// it again with the same table, so the two never disagree. Header-only: the
// report uses it without linking the XML library.
#pragma once

#include <cstdint>

namespace xml_escapes_detail {

struct table {
    const char* entity[256];
    constexpr table() : entity() {
        entity[static_cast<uint8_t>('\n')] = "&#xA;";
        entity[static_cast<uint8_t>('\r')] = "&#xD;";
        entity[static_cast<uint8_t>('"')] = "&quot;";
        entity[static_cast<uint8_t>('&')] = "&amp;";
        entity[static_cast<uint8_t>('\'')] = "&apos;";
        entity[static_cast<uint8_t>('<')] = "&lt;";
        entity[static_cast<uint8_t>('>')] = "&gt;";
    }
};
inline constexpr table escapes;

}  // namespace xml_escapes_detail

// The entity written for byte `c` of an attribute value, or nullptr when the
// byte is written as it is. Every entity begins with '&' and ends with ';'.
constexpr const char* xml_attribute_entity(char c) { return xml_escapes_detail::escapes.entity[static_cast<uint8_t>(c)]; }
