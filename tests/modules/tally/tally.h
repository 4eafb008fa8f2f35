// Tally: a small module under test that exists for the test suite, to show
// that a third module plugs in as the shipped ones do. It adds up the amounts
// it is given and shows every new total on its display; the first time the
// total reaches the limit it was made with, it says so on standard output.
#pragma once

#include <cstdint>

#include "tally/tally_display.h"

class Tally {
public:
    // The display is not owned and must outlive the tally.
    Tally(ITallyDisplay* display, uint32_t limit);

    // Adds `amount`, which must not be 0 (a contract violation: test_assert).
    void Add(uint32_t amount);

private:
    ITallyDisplay* display_;
    uint32_t limit_;
    uint32_t total_;
    bool limit_reported_;
};
