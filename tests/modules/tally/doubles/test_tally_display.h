// TestTallyDisplay: the double of Tally's display, object "TallyDisplay",
// created by the driver. Every Show is matched against a `chk` step:
// <chk obj="TallyDisplay"><Show total="5" caption="5 of 10"/></chk>.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "tally/tally_display.h"

class TestTallyDisplay : public ITallyDisplay, public test_object {
public:
    TestTallyDisplay();

    // Integer `total` and text `caption` compared; "check missed" / "check failed".
    void Show(uint32_t total, const char* caption) override;

    // Steps addressed to the display change nothing.
    void execute(uint16_t) override {}

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }
};
