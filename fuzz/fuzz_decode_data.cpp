// Fuzz target: the data decoder over arbitrary documents.
//
// The input is read as a document (in a table that stops when full instead of
// raising the capacity assertion); then decode_data is asked for every element
// in turn (up to a bound), into a destination of exactly 8192 bytes, and
// decode_content into an area of exactly the capacity given, so that any write
// past either is caught. Decoding the same element twice must give the same
// bytes: nothing it reads may be uninitialised or left over from a former call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/document_check.h"
#include "testdata/decode_data.h"
#include "xml/xml_io.h"

namespace {

xml_io doc;

[[noreturn]] void decoder_broken(const char* what, unsigned index) {
    std::fprintf(stderr, "decoding element %u: %s\n", index, what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t capacity = static_cast<uint32_t>(data[0]) * 37u;
    std::vector<char> area(reinterpret_cast<const char*>(data + 1), reinterpret_cast<const char*>(data + size));
    area.push_back(0);
    doc.reset(area.data(), area.size());
    doc.set_portioned(true);
    doc.read();
    check_document(doc, area.data(), area.size(), true);

    std::unique_ptr<uint8_t[]> dest(new uint8_t[decoded_data_size]);
    std::unique_ptr<uint8_t[]> again(new uint8_t[decoded_data_size]);
    std::unique_ptr<uint8_t[]> content(new uint8_t[capacity ? capacity : 1]);
    if (decode_data(doc, xml_none, dest.get()) != 0) decoder_broken("xml_none gave bytes", xml_none);
    unsigned decoded = 0;
    for (unsigned i = 0; i < doc.count() && decoded < 48; ++i) {
        const uint16_t e = static_cast<uint16_t>(i);
        if (doc.kind_of(e) != xml_element) {
            if (decode_data(doc, e, dest.get()) != 0) decoder_broken("an entry that is no element gave bytes", i);
            continue;
        }
        ++decoded;
        uint32_t n = decode_data(doc, e, dest.get());
        if (n > decoded_data_size) decoder_broken("more bytes than the destination holds", i);
        uint32_t m = decode_data(doc, e, again.get());
        if (m != n || std::memcmp(dest.get(), again.get(), n) != 0) decoder_broken("two decodings differ", i);
        for (bool hex : {false, true}) {
            uint32_t k = decode_content(doc, e, hex, content.get(), capacity);
            if (k > capacity) decoder_broken("more bytes than the area holds", i);
        }
    }
    return 0;
}
