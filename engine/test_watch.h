// test_watch: the built-in object that expected side events are checked
// against (`<chk obj="test_watch"><_SOCKET/></chk>`, `<ASSERT/>`, ...).
// Steps addressed to it with `exe` do nothing.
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
