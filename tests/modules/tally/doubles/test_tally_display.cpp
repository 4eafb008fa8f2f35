// The display double: the check of Show.
#include "tests/modules/tally/doubles/test_tally_display.h"

#include "check/checked_call.h"

namespace {

const char* const display_names[] = {"TallyDisplay"};
const vocabulary_attribute show_attributes[] = {
    {"total", value_form::integer, "must equal the new total"},
    {"caption", value_form::text, "must equal the tally's caption of it"},
};
const vocabulary_element display_calls[] = {
    {"Show", "the tally shows a new total", listed(show_attributes)},
};

}  // namespace

const object_vocabulary TestTallyDisplay::declaration = {
    "TestTallyDisplay", "tally display", listed(display_names), nullptr, "the display double of the Tally module",
    {}, listed(display_calls)};

TestTallyDisplay::TestTallyDisplay() : test_object("TallyDisplay") {}

void TestTallyDisplay::Show(uint32_t total, const char* caption) {
    checked_call call(*this, "Show");
    call.number("total", total);
    call.text("caption", caption);
    call.verify();
}
