// A double whose declaration is wrong in one way for each CASE (0: none),
// for check_declaration_errors.sh, which holds each to the compiler's
// message about it.
#include <cstdint>

#include "check/test_double.h"

// Builds one small double of an interface, with CASE picking at preprocessing time which part of
// its declaration departs from the rest. The operations list names what the double covers, the
// macros inside Gadget give those operations their bodies, and the event table names the steps the
// double takes. With CASE 0 the interface, the list and the bodies agree. make_gadget creates the
// object, which the language allows only once every pure virtual is overridden.
class IGadget {
public:
    virtual ~IGadget() = default;
    virtual bool Open(const char* path) = 0;
    virtual void Close() = 0;
    virtual void Send(const void* data, uint32_t length) = 0;
    virtual void Wait(uint32_t milliseconds) = 0;
};

#if CASE == 1 || CASE == 5
MODULETEST_OPERATIONS(Gadget, Open, Close, Send);
#elif CASE == 3
MODULETEST_OPERATIONS(Gadget, Opne, Close, Send, Wait);
#else
MODULETEST_OPERATIONS(Gadget, Open, Close, Send, Wait);
#endif

class Gadget : public test_double<Gadget, IGadget> {
public:
    Gadget() : test_double("gadget") {}
    static const object_vocabulary declaration;

private:
    void woke() {}
    void woke_with(const char*) {}
    void waited(const char*) {}

public:
#if CASE == 3
    MODULETEST_CALL(Opne, "opens", text("path", "its path"), answer(true));
#elif CASE == 6
    MODULETEST_CALL(Open, "opens", flag("path", "its path"), answer(true));
#elif CASE == 7
    MODULETEST_CALL(Open, "opens", text("path", "its path"), text("mode", "its mode"), answer(true));
#elif CASE == 8
    // Open returns bool, and this form names no answer for it.
    MODULETEST_CALL(Open, "opens", text("path", "its path"));
#elif CASE == 13
    // The name path appears twice, for the argument and again inside returns.
    MODULETEST_CALL(Open, "opens", text("path", "its path"), returns(flag("path", "again")), answer(true));
#elif CASE == 11
    MODULETEST_FUNCTION(Open, bool(const char*), "opens", text("path", "its path"), answer(true));
#else
    MODULETEST_CALL(Open, "opens", text("path", "its path"), answer(true));
#endif
#if CASE == 14
private:
#endif
#if CASE != 2
    MODULETEST_CALL(Close, "closes");
#endif
#if CASE == 14
public:
#endif
#if CASE == 4
    void Close() override {}
#endif
    MODULETEST_CALL(Send, "sends", data());
#if CASE == 5
    void Wait(uint32_t) override {}
#elif CASE == 12
    // waited takes a const char*, while the argument of Wait is a uint32_t.
    MODULETEST_CALL(Wait, "waits", number("milliseconds", "how long"), then(&Gadget::waited));
#elif CASE != 1
    MODULETEST_IGNORED(Wait);
#endif

#if CASE == 15
private:
#endif
#if CASE == 9
    // Close is an operation in the list above, and here it names an event too.
    static constexpr auto events =
        event_table(event("Wake", "wakes", &Gadget::woke), event("Close", "closes", &Gadget::woke));
#elif CASE == 10
    // The step carries a number, while its handler takes a const char*.
    static constexpr auto events =
        event_table(event("Wake", "wakes", number("times", "how often"), &Gadget::woke_with));
#else
    static constexpr auto events = event_table(event("Wake", "wakes", &Gadget::woke));
#endif
};

const object_vocabulary Gadget::declaration = described<Gadget>({"Gadget", "gadget", {}, "its step", "a gadget"});

IGadget* make_gadget() { return new Gadget(); }
