// The display double: the check of Show.
#include "tests/modules/tally/doubles/test_tally_display.h"

#include "check/checked_call.h"

TestTallyDisplay::TestTallyDisplay() : test_object("TallyDisplay") {}

void TestTallyDisplay::Show(uint32_t total, const char* caption) {
    checked_call call(name, "Show");
    call.number("total", total);
    call.text("caption", caption);
    call.verify();
}
