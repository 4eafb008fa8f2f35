// The tally's driver: its vocabulary, `start` and `Add`.
#include "tests/modules/tally/doubles/test_tally.h"

#include "tally/tally.h"
#include "tests/modules/tally/doubles/test_tally_display.h"

namespace {
const char* const driver_names[] = {"test_tally"};
const object_vocabulary* const driver_creates[] = {&TestTallyDisplay::declaration};
}  // namespace

const object_vocabulary test_tally::declaration = described<test_tally>(
    {"test_tally", "tally driver", listed(driver_names), nullptr, "the driver of the Tally module",
     listed(driver_creates)});

// A second start ends the run: the display's name is taken.
void test_tally::start(uint32_t limit) { tally_ = new Tally(new TestTallyDisplay(), limit); }

// The amount was read before the tally runs: its Show consumes the next step.
void test_tally::add(uint32_t amount) {
    if (tally_) tally_->Add(amount);
}
