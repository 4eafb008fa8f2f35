// The byte comparison of the check protocol (see script_call.h): the expected
// bytes are decoded from the step's `data` element into an area of the fixed
// size that decode_data fills (8192 bytes) and compared with what the module
// produced.
#include <cstring>

#include "doubles/script_call.h"
#include "engine/debug.h"
#include "engine/test.h"
#include "testdata/decode_data.h"

bool same_data(uint16_t element, const void* actual, uint32_t length) {
    xml_io& doc = global_engine->document();
    uint16_t data = doc.find_element(element, "data");
    if (data == xml_none) return false;
    uint8_t expected[decoded_data_size];
    uint32_t count = decode_data(doc, data, expected);
    if (count == length && (length == 0 || std::memcmp(expected, actual, length) == 0)) return true;
    test_hexdump(expected, count);
    test_hexdump(actual, length);
    return false;
}
