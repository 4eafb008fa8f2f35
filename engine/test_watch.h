// test_watch: the built-in object that expected side events are checked
// against (`<chk obj="test_watch"><_SOCKET/></chk>`, `<ASSERT/>`, ...), and
// watch_check, the check of such an event. Steps addressed to it with `exe`
// do nothing.
#pragma once

#include "engine/test_object.h"
#include "engine/vocabulary.h"

class test_watch : public test_object {
public:
    test_watch() : test_object("test_watch") {}
    void execute(uint16_t) override {}

    // Its calls are the side events that watch_check (engine/check.h) takes.
    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }
};

// Consumes the next step, which must be a `chk` step for "test_watch" holding
// an element `name` (one of its calls); otherwise fails "chk failed" through
// fail_check, with the event as its call (engine/actual_call.h). The
// assertion procedure checks "ASSERT" so, a double's destructor its deletion.
void watch_check(const char* name);
