// The tally's driver: `start` and `Add`.
#include "tests/modules/tally/doubles/test_tally.h"

#include "check/checked_call.h"
#include "engine/check.h"
#include "engine/test.h"
#include "tally/tally.h"
#include "tests/modules/tally/doubles/test_tally_display.h"

void test_tally::execute(uint16_t step) {
    xml_io& doc = global_engine->document();
    uint16_t event = event_element(step);
    if (has_tag(event, "start")) {
        // A second start ends the run: the display's name is taken.
        tally_ = new Tally(new TestTallyDisplay(), unsigned_attribute(doc.attribute(event, "limit")));
    } else if (has_tag(event, "Add") && tally_) {
        // The amount is read before the tally runs: its Show consumes the next step.
        tally_->Add(unsigned_attribute(doc.attribute(event, "amount")));
    }
}
