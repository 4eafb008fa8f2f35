// The tally's driver: `start` and `Add`.
#include "tests/modules/tally/doubles/test_tally.h"

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/test.h"
#include "tally/tally.h"
#include "tests/modules/tally/doubles/test_tally_display.h"

namespace {

const char* const driver_names[] = {"test_tally"};
const vocabulary_attribute start_attributes[] = {
    {"limit", value_form::integer, "the total at which the tally says so on standard output"},
};
const vocabulary_attribute add_attributes[] = {
    {"amount", value_form::integer, "what to add; 0 is a contract violation of the tally"},
};
const vocabulary_element driver_events[] = {
    {"start", "creates the display double TallyDisplay and a tally with the limit", listed(start_attributes)},
    {"Add", "adds the amount (before start: nothing)", listed(add_attributes)},
};
const object_vocabulary* const driver_creates[] = {&TestTallyDisplay::declaration};

}  // namespace

const object_vocabulary test_tally::declaration = {
    "test_tally", "tally driver", listed(driver_names), nullptr, "the driver of the Tally module",
    listed(driver_events), {}, listed(driver_creates)};

void test_tally::execute(uint16_t step) {
    step_event event(*this, step);
    if (event.is("start")) {
        // A second start ends the run: the display's name is taken.
        tally_ = new Tally(new TestTallyDisplay(), event.unsigned_number("limit"));
    } else if (event.is("Add") && tally_) {
        // The amount is read before the tally runs: its Show consumes the next step.
        tally_->Add(event.unsigned_number("amount"));
    }
}
