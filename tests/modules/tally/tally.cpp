// The tally: adding, the caption of a total, and the one report of the limit.
#include "tally/tally.h"

#include <cstdio>

#include "diagnostics/module_diagnostics.h"

Tally::Tally(ITallyDisplay* display, uint32_t limit)
    : display_(display), limit_(limit), total_(0), limit_reported_(false) {}

void Tally::Add(uint32_t amount) {
    if (amount == 0) test_assert("Tally::Add(): nothing to add");
    total_ += amount;
    module_debug("Tally: %u added, total %u", amount, total_);
    char caption[32];
    std::snprintf(caption, sizeof caption, "%u of %u", total_, limit_);
    display_->Show(total_, caption);
    if (!limit_reported_ && total_ >= limit_) {
        std::printf("tally reached %u\n", limit_);
        limit_reported_ = true;
    }
}
