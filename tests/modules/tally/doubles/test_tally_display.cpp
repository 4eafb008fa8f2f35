// The display double's vocabulary.
#include "tests/modules/tally/doubles/test_tally_display.h"

namespace {
// Describes the display double under the object name TallyDisplay, the same string its constructor
// gives to test_double.
const char* const display_names[] = {"TallyDisplay"};
}

const object_vocabulary TestTallyDisplay::declaration = described<TestTallyDisplay>(
    {"TestTallyDisplay", "tally display", listed(display_names), nullptr, "the display double of the Tally module"});
