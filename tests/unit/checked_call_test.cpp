// Tests of the check protocol's one helper, checked_call (and of watch_check,
// which ends the same way): which step it takes, the causes it fails with,
// the call line it writes into the log (values as they are, the one escaped
// text escaped), and the actual call it hands to the engine (every value
// escaped for standard error, the compared byte strings with it). The doubles
// run against the stand-in engine of script_engine.h, which prints the last
// record, the cause and the call it was handed when a check fails.
#include <gtest/gtest.h>

#include <string>

#include "check/checked_call.h"
#include "engine/test_watch.h"
#include "msg_store/doubles/fcgi_socket.h"
#include "script_engine.h"
#include "websocket/doubles/test_random.h"
#include "websocket/doubles/test_socket.h"
#include "websocket/doubles/test_socket_provider.h"

namespace {

// Runs checked calls against short scripts and checks how each one ends. Steps are wrapped into a
// complete test document, a script_engine is built from it, and the calls made afterwards are
// matched with its steps. Calls that must fail run in a child process, where the exit and the text
// on standard error are compared; accepted calls run in the test process, where their results can
// be read.
std::string script(const std::string& steps) { return "<test><steps>" + steps + "</steps></test>"; }

struct failing_case {
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    std::string steps;
    // A plain function pointer, which only a lambda without captures converts to. Whatever a case
    // uses must therefore be local to the lambda or at namespace scope.
    void (*call)();
    // The match may begin anywhere in the output, so a case can leave out the leading record
    // number. A character special to regular expressions would need escaping here.
    const char* expected;  // regular expression of the standard error
};

void PrintTo(const failing_case& c, std::ostream* os) { *os << c.label; }

class CheckedCallFails : public ::testing::TestWithParam<failing_case> {};

TEST_P(CheckedCallFails, WithItsCauseTheCallLineAndTheActualCall) {
    const failing_case& c = GetParam();
    // The engine is built inside the statement, so it exists only in the child process, and a
    // failed check ends that child and not the test run. Exit code 1 is part of what is tested.
    EXPECT_EXIT(
        {
            script_engine engine(script(c.steps));
            c.call();
        },
        ::testing::ExitedWithCode(1), c.expected);
}

// At namespace scope so that the lambdas below can use it without a capture. As hex it reads 81 02
// 68 69, which the cases with data compare against.
const uint8_t sent[] = {0x81, 0x02, 'h', 'i'};

// A step for another object or operation, or no step at all, ends as "check missed"; a step that
// fits but differs in a value ends as "check failed", and watch_check has its own words, "chk
// failed". The number after "last record" is the length of the logged line: in bytes_differ, 14
// for the opening chk, 6 and 7 for the Send tags, 7 for the data element and 6 for the closing chk
// make 40.
INSTANTIATE_TEST_SUITE_P(
    Checks, CheckedCallFails,
    ::testing::Values(
        failing_case{"text_differs", "<chk obj=\"s1\"><Connect address=\"a\"/></chk>",
                     [] {
                         checked_call call("s1", TestSocket::declaration, "Connect");
                         // The value holds the characters that XML escapes, to show the two forms
                         // apart: the log line keeps them raw, while the actual call has them as
                         // entities.
                         call.text("address", "b<\"&'c");
                         call.verify();
                     },
                     "last record 47: <chk obj=\"s1\"><Connect address=\"b<\"&'c\"/></chk>\n"
                     "fail: check failed\n"
                     "actual: <chk obj=\"s1\"><Connect address=\"b&lt;&quot;&amp;&apos;c\"/></chk>\n"},
        failing_case{"other_operation", "<chk obj=\"s1\"><Shutdown/></chk>",
                     [] {
                         checked_call call("s1", TestSocket::declaration, "Connect");
                         // A null text is shown as an empty attribute. The cause is a miss because
                         // the step is a Shutdown, whatever the address.
                         call.text("address", nullptr);
                         call.verify();
                     },
                     "<chk obj=\"s1\"><Connect address=\"\"/></chk>\nfail: check missed\n"},
        failing_case{"step_for_another_object", "<chk obj=\"s2\"><Shutdown/></chk>",
                     [] { checked_call("s1", TestSocket::declaration, "Shutdown").verify(); },
                     "<chk obj=\"s1\"><Shutdown/></chk>\nfail: check missed\n"},
        failing_case{"no_step_left", "",
                     [] {
                         checked_call call("IRandom", TestRandom::declaration, "GetRandom");
                         // The result is named although no step can supply it; the call line then
                         // shows it empty.
                         call.result("ret");
                         call.verify();
                     },
                     "<chk obj=\"IRandom\"><GetRandom ret=\"\"/></chk>\nfail: check missed\n"
                     "actual: <chk obj=\"IRandom\"><GetRandom ret=\"\"/></chk>\n"},
        failing_case{"bytes_differ",
                     "<chk obj=\"s1\"><Send><data type=\"hex\">81 02 68 6f</data></Send></chk>",
                     [] {
                         checked_call call("s1", TestSocket::declaration, "Send");
                         // The log shows only an empty data element; the bytes follow separately
                         // as hex. Here the last one differs, 6f against 69.
                         call.data(sent, sizeof sent);
                         call.verify();
                     },
                     "last record 40: <chk obj=\"s1\"><Send><data/></Send></chk>\nfail: check failed\n"
                     "actual: <chk obj=\"s1\"><Send><data/></Send></chk>\n"
                     "expected bytes: 8102686f\nactual bytes: 81026869\n"},
        failing_case{"no_data_child", "<chk obj=\"s1\"><Send/></chk>",
                     [] {
                         checked_call call("s1", TestSocket::declaration, "Send");
                         // A step without a data child still fails the check, and its side is
                         // reported as none rather than as an empty string.
                         call.data(sent, sizeof sent);
                         call.verify();
                     },
                     "fail: check failed\nactual: <chk obj=\"s1\"><Send><data/></Send></chk>\n"
                     "expected bytes: none\nactual bytes: 81026869\n"},
        failing_case{"numbers_and_flags", "<chk obj=\"s1\"><Recv len=\"2\" recvPartial=\"true\"/></chk>",
                     [] {
                         checked_call call("s1", TestSocket::declaration, "Recv");
                         // The largest 32-bit value is shown as -1 when read as signed, which
                         // differs from the 2 in the step. The flag after it agrees but is still
                         // written into the call line.
                         call.number("len", 0xFFFFFFFFu, shown_number::as_signed);
                         call.flag("recvPartial", true);
                         call.verify();
                     },
                     "<chk obj=\"s1\"><Recv len=\"-1\" recvPartial=\"true\"/></chk>\nfail: check failed\n"},
        failing_case{"every_difference_a_miss", "<chk obj=\"Tcp\"><CreateSocket use-ipv6=\"true\" ret=\"s\"/></chk>",
                     [] {
                         checked_call call("Tcp", TestSocketProvider::declaration, "CreateSocket");
                         call.flag("use-ipv6", false);
                         call.result("ret");
                         // The step fits by object and operation and only the flag differs. verify
                         // would call that a failed check; this form reports it as a miss.
                         call.verify_as_miss();
                     },
                     "<chk obj=\"Tcp\"><CreateSocket use-ipv6=\"false\" ret=\"\"/></chk>\nfail: check missed\n"},
        failing_case{"long_text_escaped_in_the_log_too", "<chk obj=\"r1\"><PutS str=\"a\"/></chk>",
                     [] {
                         checked_call call("r1", FcgiSocket::declaration, "PutS");
                         // Unlike text, long_text escapes the value in the log as well, so the
                         // line break cannot split the record. It also hands over the bytes of
                         // both strings, 61 for the step's "a".
                         call.long_text("str", "<b>\r\n");
                         call.verify();
                     },
                     "last record 53: <chk obj=\"r1\"><PutS str=\"&lt;b&gt;&#xD;&#xA;\"/></chk>\n"
                     "fail: check failed\nactual: <chk obj=\"r1\"><PutS str=\"&lt;b&gt;&#xD;&#xA;\"/></chk>\n"
                     "expected bytes: 61\nactual bytes: 3c623e0d0a\n"},
        failing_case{"watch", "<chk obj=\"test_watch\"><_DNS/></chk>", [] { watch_check("_SOCKET"); },
                     "<chk obj=\"test_watch\"><_SOCKET/></chk>\nfail: chk failed\n"
                     "actual: <chk obj=\"test_watch\"><_SOCKET/></chk>\n"}),
    [](const ::testing::TestParamInfo<failing_case>& case_info) { return std::string(case_info.param.label); });

TEST(CheckedCall, AcceptedCallGivesItsResultsAndWritesNothing) {
    // The calls are not handed the engine, so it must be built before the first of them. They must
    // also follow the order of the steps, since each accepted call moves on to the next one.
    script_engine engine(script("<chk obj=\"Tcp\"><CreateSocket use-ipv6=\"true\" ret=\"sock1\"/></chk>"
                                "<chk obj=\"s1\"><Send><data type=\"hex\">81 02 68 69</data></Send></chk>"
                                "<exe obj=\"s1\"><SocketClose/></exe>"));
    checked_call create("Tcp", TestSocketProvider::declaration, "CreateSocket");
    create.flag("use-ipv6", true);
    create.result("ret");
    create.verify_as_miss();
    // The value comes from the step that was just accepted; this is how a script names the object
    // a call creates.
    EXPECT_STREQ(create.attribute("ret"), "sock1");

    checked_call send("s1", TestSocket::declaration, "Send");
    send.data(sent, sizeof sent);
    send.verify();

    // The next step is an event: a check finds nothing there.
    checked_call late("s1", TestSocket::declaration, "Shutdown");
    // Only found is asked, because verify would end the test process here.
    EXPECT_FALSE(late.found());
    EXPECT_EQ(engine.records(), 0);
}

// A double may name only what its class declares, and must compare every
// argument its declaration names: either difference ends the program.
TEST(CheckedCall, NamesOnlyWhatTheVocabularyDeclares) {
    const std::string steps = script("<chk obj=\"s1\"><Recv len=\"2\" recvPartial=\"true\"/></chk>");
    // The constructor alone must end the program, before any argument is given. EXPECT_DEATH
    // accepts any exit code but zero, or a signal, so the message identifies the failure.
    EXPECT_DEATH(
        {
            script_engine engine(steps);
            checked_call("s1", TestSocket::declaration, "Receive");
        },
        "internal error: TestSocket checks the call Receive, which its table does not declare");
    // The step and the operation fit, so the undeclared attribute name is the only thing wrong.
    EXPECT_DEATH(
        {
            script_engine engine(steps);
            checked_call call("s1", TestSocket::declaration, "Recv");
            call.number("length", 2);
        },
        "internal error: <Recv> is read for the attribute length, which its table does not declare");
    // An omitted argument can show only at verify, once no more can follow. The given len agrees
    // with the step, so the missing recvPartial is the sole cause.
    EXPECT_DEATH(
        {
            script_engine engine(steps);
            checked_call call("s1", TestSocket::declaration, "Recv");
            call.number("len", 2);
            call.verify();
        },
        "internal error: the call Recv on s1 does not give its attribute recvPartial");
}

}  // namespace
