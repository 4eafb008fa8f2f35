// The XML library's assertion: the installed procedure, or the default one
// (see xml_assert.h).
#include "xml/xml_assert.h"

#include <cstdio>
#include <cstdlib>

namespace {
xml_assert_handler installed_handler = nullptr;
}

void set_xml_assert_handler(xml_assert_handler handler) { installed_handler = handler; }

void xml_assert(const char* text) {
    if (installed_handler) installed_handler(text);
    // No procedure was installed, or it returned against its contract.
    std::fprintf(stderr, "ASSERT: %s\n", text);
    std::abort();
}
