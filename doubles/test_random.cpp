// The random double: the "IRandom" object and GetRandom, which answers every
// request with the `ret` of the next GetRandom step. It has no arguments to
// compare, so a request can only miss. In a live run the values come from
// the source that the run installs.
#include "doubles/test_random.h"

#include "check/checked_call.h"
#include "engine/check.h"
#include "interfaces/random.h"

static const char random_name[] = "IRandom";

TestRandom::TestRandom() : test_object(random_name) {}

void TestRandom::execute(uint16_t step) { (void)step; }

namespace {
random_source installed_source = nullptr;
}

void set_random_source(random_source source) { installed_source = source; }

uint32_t GetRandom() {
    if (installed_source) return installed_source();
    checked_call call(random_name, "GetRandom");
    call.result("ret");
    call.verify();
    return unsigned_attribute(call.attribute("ret"));
}
