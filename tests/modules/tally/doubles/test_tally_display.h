// TestTallyDisplay: the double of Tally's display, object "TallyDisplay",
// created by the driver. Every Show is matched against a `chk` step:
// <chk obj="TallyDisplay"><Show total="5" caption="5 of 10"/></chk>.
// Steps addressed to the display change nothing.
#pragma once

#include "check/test_double.h"
#include "tally/tally_display.h"

MODULETEST_OPERATIONS(TestTallyDisplay, Show);

class TestTallyDisplay : public test_double<TestTallyDisplay, ITallyDisplay> {
public:
    TestTallyDisplay() : test_double("TallyDisplay") {}

    static const object_vocabulary declaration;

    MODULETEST_CALL(Show, "the tally shows a new total", number("total", "must equal the new total"),
                    text("caption", "must equal the tally's caption of it"));
};
