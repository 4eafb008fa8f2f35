// test_watch: the built-in object that expected side events are checked
// against (`<chk obj="test_watch"><_SOCKET/></chk>`, `<ASSERT/>`, ...).
// Steps addressed to it with `exe` do nothing.
#pragma once

#include "engine/test_object.h"

class test_watch : public test_object {
public:
    test_watch() : test_object("test_watch") {}
    void execute(uint16_t) override {}
};
