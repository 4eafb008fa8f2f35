// The random double: the "IRandom" object and GetRandom, which answers every
// request with the `ret` of the next GetRandom step, or takes the value from
// another source when one is set.
#include "websocket/doubles/test_random.h"

#include "interfaces/random.h"

namespace {
const char* const random_names[] = {"IRandom"};
random_source installed_source = nullptr;
}  // namespace

const object_vocabulary TestRandom::declaration = described<TestRandom>(
    {"TestRandom", "random-number double", listed(random_names), nullptr,
     "the random numbers: each one the client draws is the ret of the next GetRandom step"});

void set_random_source(random_source source) { installed_source = source; }

uint32_t GetRandom() {
    if (installed_source) return installed_source();
    return TestRandom::GetRandom();
}
