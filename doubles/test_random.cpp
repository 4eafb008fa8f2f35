// The random double: the "IRandom" object and GetRandom, which answers every
// request with the `ret` of the next GetRandom step. It has no arguments to
// compare, so a request can only miss.
#include "doubles/test_random.h"

#include "check/checked_call.h"
#include "engine/check.h"
#include "interfaces/random.h"

static const char random_name[] = "IRandom";

TestRandom::TestRandom() : test_object(random_name) {}

void TestRandom::execute(uint16_t step) { (void)step; }

uint32_t GetRandom() {
    checked_call call(random_name, "GetRandom");
    call.result("ret");
    call.verify();
    return unsigned_attribute(call.attribute("ret"));
}
