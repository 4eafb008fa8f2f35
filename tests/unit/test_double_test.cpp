// Tests of a double declared with check/test_double.h, on a probe double of
// an interface made for them: the vocabulary its declarations make (calls in
// the listed order, attributes in the order of the words, the `data` child,
// the ignored operations, the events), what an accepted call gives back (a
// fixed answer, a typed result, what a hook returns, an object it creates),
// the call line of a call that is not accepted (more arguments than a hand-
// written check held, each in its form), the options (every difference a
// miss, an optional step, a before hook), the operations implemented without
// a check, and the events: each attribute read in its form, texts copied for
// the handler, a name a step must give. The probe runs against the stand-in
// engine of script_engine.h, which prints the last record, the cause and the
// call handed over when a check fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check/test_double.h"
#include "engine/vocabulary.h"
#include "script_engine.h"

namespace {

// The operations differ in argument and result types on purpose: narrow and signed integers, a
// pointer with its length, a const operation, a result that is itself an interface.
class IProbe {
public:
    // The tests delete probes through IProbe pointers, so the destructor has to be virtual.
    virtual ~IProbe() = default;
    virtual bool Open(const char* path, uint32_t mode) = 0;
    virtual void Write(const void* data, uint32_t length, bool last) = 0;
    virtual uint32_t Read(void* buffer, uint32_t size) = 0;
    virtual const char* Label() = 0;
    virtual uint32_t Count() const = 0;
    virtual void Tell(const char* line) = 0;
    virtual void Idle() = 0;
    virtual bool Ready() = 0;
    virtual IProbe* Child(bool big) = 0;
    virtual void Maybe() = 0;
    // Five integers of different widths and signs in one call, so that its call line shows how
    // each of them is written.
    virtual void Five(uint32_t a, int32_t b, uint16_t c, uint8_t d, uint32_t e) = 0;
};

// Wraps the steps in the two elements that script_engine's constructor looks up by name; without
// them it finds no steps to hand out.
std::string script(const std::string& steps) { return "<test><steps>" + steps + "</steps></test>"; }

}  // namespace

// The order here is the order the vocabulary test expects, with Idle and Ready moved to the
// ignored list. An operation added here therefore shifts the indices that test uses.
MODULETEST_OPERATIONS(Probe, Open, Write, Read, Label, Count, Tell, Idle, Ready, Child, Maybe, Five);

// The hooks and event handlers leave a line each in `seen`, so a test can compare in one step what
// ran, in which order and with which values. The hooks that compute a result, fill and make_child,
// leave none.
class Probe : public test_double<Probe, IProbe> {
public:
    explicit Probe(const char* probe_name) : test_double(probe_name) {}

    static const object_vocabulary declaration;

    std::vector<std::string> seen;
    std::string last_text;

private:
    // A hook that produces the operation's result: it gets the step's bytes first, then the call's
    // own arguments, and what it returns is what Read returns.
    uint32_t fill(const data_bytes& bytes, void* buffer, uint32_t room) {
        // Never writes past the caller's buffer: 3 bytes into a room of 8 copy 3, while 10 bytes
        // into the same room would copy 8.
        uint32_t n = bytes.length < room ? bytes.length : room;
        std::memcpy(buffer, bytes.bytes, n);
        return n;
    }
    // Gets the name from the step's `ret`, then the call's argument. The new probe belongs to
    // whoever made the call.
    IProbe* make_child(const char* child_name, bool) { return new Probe(child_name); }
    // As a before hook it is given the operation's name, not the call's arguments, so Tell leaves
    // "before Tell".
    void note(const char* operation) { seen.push_back(std::string("before ") + operation); }
    void opened(const char* path, uint32_t) { seen.push_back(std::string("opened ") + path); }
    // The parameters follow the order of the words in the Hear event. An attribute the step leaves
    // out arrives as null, false or 0.
    void heard(const char* text, bool loud, uint32_t times, const data_bytes& bytes) {
        last_text = text ? text : "(none)";
        // 99 stands for a step without a `data` child, which keeps it apart from a child that is
        // present but holds no bytes.
        seen.push_back(last_text + (loud ? " loud " : " soft ") + std::to_string(times) + " " +
                       std::to_string(bytes.given ? bytes.length : 99));
    }
    void named(const char* child_name) { seen.push_back(std::string("named ") + child_name); }

public:
    // The step has no word for the result, so the answer is fixed; opened returns nothing and only
    // leaves its trace.
    MODULETEST_CALL(Open, "opens", text("path", "the path"), number("mode", "the mode").shown_signed(),
                    then(&Probe::opened), answer(true));
    MODULETEST_CALL(Write, "writes", data(), flag("last", "whether it is the last"));
    // The buffer and its size are not compared and add no words to the vocabulary. The step's
    // `data` child is the result's source, and fill turns it into the bytes and the count.
    MODULETEST_CALL(Read, "reads", any, any, returns(data()), then(&Probe::fill));
    MODULETEST_CALL(Label, "names it", returns(text("ret", "the label")));
    // The result is unsigned, yet a step may write it as -1, which comes back as 0xFFFFFFFF.
    MODULETEST_CALL(Count, "counts", returns(number("ret", "the count")));
    MODULETEST_CALL(Tell, "tells", long_text("line", "the line"), before(&Probe::note));
    // A call of this operation or of Ready takes no step from the script, so it may happen between
    // any two checks.
    MODULETEST_IGNORED(Idle);
    MODULETEST_IGNORED_ANSWER(Ready, true);
    // With this option a wrong `big` ends in "check missed", where the same kind of difference in
    // Write or Five ends in "check failed".
    MODULETEST_CALL(Child, "makes a child", flag("big", "whether it is big"),
                    returns(object_name("ret", "the child's name")), every_difference_a_miss,
                    then(&Probe::make_child));
    MODULETEST_CALL(Maybe, "perhaps", optional_step);
    MODULETEST_CALL(Five, "five numbers", number("a", "a"), number("b", "b").shown_signed(), number("c", "c"),
                    number("d", "d"), number("e", "e"));

    // The words of an event must match its handler's parameters in number and order. The argument
    // of needed_for is the noun in the failure message, as in "the child needs a name".
    static constexpr auto events = event_table(
        event("Hear", "hears", text("text", "a text"), flag("loud", "loud"), number("times", "times"), data(),
              &Probe::heard),
        event("Name", "names", object_name("ret", "a name").needed_for("child"), &Probe::named));
};

const object_vocabulary Probe::declaration = described<Probe>({"Probe", "probe", {}, "its step", "a probe"});

MODULETEST_OPERATIONS(ProbeFactory, Make);

// Make is static and has no object of its own, so its steps carry the name IProbe in `obj` where a
// probe's steps carry the probe's name.
class ProbeFactory : public factory_double<ProbeFactory> {
public:
    static const object_vocabulary declaration;
    // Gets the name from the step's `ret`, then the size, which it ignores. The caller owns the
    // probe.
    static IProbe* make(const char* made_name, uint32_t) { return new Probe(made_name); }

    MODULETEST_FUNCTION(Make, IProbe*(uint32_t), "makes a probe", number("size", "its size"),
                        returns(object_name("ret", "its name").needed_for("probe")), then(&ProbeFactory::make));
};

namespace {
const char* const factory_names[] = {"IProbe"};
}

const object_vocabulary ProbeFactory::declaration =
    described<ProbeFactory>({"IProbe", "probe factory", listed(factory_names), nullptr, "makes probes", {}, true});

namespace {

// Keeps the list's order, so comparing the result checks the order as well as the names.
std::vector<std::string> names(const vocabulary_list<vocabulary_element>& list) {
    std::vector<std::string> all;
    for (const vocabulary_element& e : list) all.push_back(e.name);
    return all;
}

// Writes an element as one line to compare: name and form of each attribute, "!" after a required
// one, then the children in angle brackets. Child gives "big:boolean ret:name! ". Each entry ends
// in a space, so the expected strings do too.
std::string attributes(const vocabulary_element& e) {
    // Indexed by the numeric value of the attribute's form, so the order must stay that of the
    // enumeration.
    static const char* const forms[] = {"text", "boolean", "integer", "name"};
    std::string all;
    for (const vocabulary_attribute& a : e.attributes)
        all += std::string(a.name) + ":" + forms[static_cast<int>(a.form)] + (a.required ? "!" : "") + " ";
    for (const vocabulary_element* c : e.children) all += std::string("<") + c->name + "> ";
    return all;
}

TEST(TestDouble, TheDeclarationsAreTheVocabulary) {
    const object_vocabulary& v = Probe::declaration;
    EXPECT_STREQ(v.key, "Probe");
    EXPECT_EQ(names(v.calls), (std::vector<std::string>{"Open", "Write", "Read", "Label", "Count", "Tell", "Child",
                                                         "Maybe", "Five"}));
    EXPECT_EQ(names(v.events), (std::vector<std::string>{"Hear", "Name"}));
    // Stops the test on a wrong count, because the next lines index both items.
    ASSERT_EQ(v.ignored.count, 2u);
    EXPECT_STREQ(v.ignored.items[0], "Idle");
    EXPECT_STREQ(v.ignored.items[1], "Ready");
    EXPECT_STREQ(v.calls.items[0].meaning, "opens");
    EXPECT_EQ(attributes(v.calls.items[0]), "path:text mode:integer ");
    EXPECT_EQ(attributes(v.calls.items[1]), "last:boolean <data> ");
    EXPECT_EQ(attributes(v.calls.items[2]), "<data> ");
    // Index 6 is Child, although it is ninth in the operations list, because Idle and Ready are
    // not among the calls.
    EXPECT_EQ(attributes(v.calls.items[6]), "big:boolean ret:name! ");
    EXPECT_EQ(attributes(v.calls.items[8]), "a:integer b:integer c:integer d:integer e:integer ");
    EXPECT_EQ(attributes(v.events.items[0]), "text:text loud:boolean times:integer <data> ");
    EXPECT_EQ(attributes(v.events.items[1]), "ret:name! ");
    EXPECT_TRUE(ProbeFactory::declaration.factory);
    EXPECT_EQ(names(ProbeFactory::declaration.calls), (std::vector<std::string>{"Make"}));
}

TEST(TestDouble, VocabularyListsTheIgnoredOperations) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    print_vocabulary(out, {&Probe::declaration}, data_element);
    // The stream's buffer and size are only up to date after a flush or close, so the text is read
    // after this line; the buffer must then be freed by the test.
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);
    EXPECT_NE(printed.find("  ignored: Idle, Ready (implemented without a check: no step stands for them)\n"),
              std::string::npos)
        << printed;
}

TEST(TestDouble, AnAcceptedCallGivesBackWhatItsDeclarationSays) {
    // Each checked call takes the next step, so the calls below must stay in the order of these
    // steps.
    script_engine engine(script("<chk obj=\"p\"><Open path=\"/a\" mode=\"0x10\"/></chk>"
                                "<chk obj=\"p\"><Write last=\"true\"><data type=\"text\">hi</data></Write></chk>"
                                "<chk obj=\"p\"><Read><data type=\"hex\">01 02 03</data></Read></chk>"
                                "<chk obj=\"p\"><Label ret=\"tag\"/></chk>"
                                "<chk obj=\"p\"><Count ret=\"-1\"/></chk>"
                                "<chk obj=\"p\"><Tell line=\"a&lt;b\"/></chk>"
                                "<chk obj=\"p\"><Child big=\"false\" ret=\"kid\"/></chk>"
                                "<chk obj=\"p\"><Five a=\"1\" b=\"-2\" c=\"3\" d=\"4\" e=\"0xFFFFFFFF\"/></chk>"
                                "<chk obj=\"IProbe\"><Make size=\"7\" ret=\"made\"/></chk>"));
    Probe probe("p");
    IProbe& p = probe;
    // Numbers are compared by value: the step's 0x10 accepts 16.
    EXPECT_TRUE(p.Open("/a", 16));
    p.Write("hi", 2, true);
    uint8_t buffer[8] = {};
    EXPECT_EQ(p.Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(buffer[2], 3);
    const char* label = p.Label();
    EXPECT_STREQ(label, "tag");
    EXPECT_EQ(p.Count(), 0xFFFFFFFFu);
    // The label returned is a copy: the step's text is gone by now.
    EXPECT_STREQ(label, "tag");
    p.Tell("a<b");
    // Operations implemented without a check take no step.
    p.Idle();
    EXPECT_TRUE(p.Ready());
    IProbe* child = p.Child(false);
    ASSERT_NE(child, nullptr);
    // The cast holds because make_child creates nothing but Probe objects.
    EXPECT_STREQ(static_cast<Probe*>(child)->name, "kid");
    p.Five(1, -2, 3, 4, 0xFFFFFFFFu);
    IProbe* made = ProbeFactory::Make(7);
    EXPECT_STREQ(static_cast<Probe*>(made)->name, "made");
    // Only Open and Tell have hooks that leave a trace, so the other accepted calls do not appear.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"opened /a", "before Tell"}));
    // Accepted calls write no debug record; a record here would mean that a check was reported.
    EXPECT_EQ(engine.records(), 0);
    delete made;
    delete child;
}

TEST(TestDouble, AnOptionalStepMayBeMissing) {
    // The first Maybe gets no check because its step is an `exe`, and that step is used up; the
    // second then finds its own `chk`.
    script_engine engine(script("<exe obj=\"p\"><Hear/></exe><chk obj=\"p\"><Maybe/></chk>"));
    Probe probe("p");
    probe.Maybe();  // takes the exe step, which is no Maybe: nothing happens
    probe.Maybe();
    EXPECT_EQ(engine.records(), 0);
}

struct failing_case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    std::string steps;
    // A plain function pointer, so the lambdas of the table cannot capture anything.
    void (*call)(IProbe&);
    // It may match any part of the output, so a case states only the lines it is about.
    const char* expected;  // regular expression of the standard error
};

// Found by GoogleTest through the type's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const failing_case& c, std::ostream* os) { *os << c.label; }

class TestDoubleFails : public ::testing::TestWithParam<failing_case> {};

TEST_P(TestDoubleFails, WithItsCauseAndTheCallAsItHappened) {
    const failing_case& c = GetParam();
    // The block runs in a child process, which the engine's fail ends with code 1. Engine and
    // probe are built inside it, so the parent's global_engine stays as it was. A call that is
    // accepted by mistake does not exit and fails the test.
    EXPECT_EXIT(
        {
            script_engine engine(script(c.steps));
            Probe probe("p");
            c.call(probe);
        },
        ::testing::ExitedWithCode(1), c.expected);
}

// The call line shows the actual call, not the step: the step of the first case gives only `a`,
// yet all five numbers appear. Results are empty there, as no step supplied them. The byte lines
// are unescaped: "ho" against "hi" is 686f against 6869, and "<b>" is 3c623e though the call line
// escapes it.
INSTANTIATE_TEST_SUITE_P(
    Calls, TestDoubleFails,
    ::testing::Values(
        failing_case{"five_numbers_in_their_forms", "<chk obj=\"p\"><Five a=\"1\"/></chk>",
                     [](IProbe& p) { p.Five(1, -2, 65535, 255, 0xFFFFFFFFu); },
                     "last record [0-9]+: <chk obj=\"p\"><Five a=\"1\" b=\"-2\" c=\"65535\" d=\"255\" "
                     "e=\"4294967295\"/>"
                     "</chk>\nfail: check failed\n"},
        failing_case{"missed_and_the_results_empty", "<chk obj=\"p\"><Open path=\"/a\" mode=\"1\"/></chk>",
                     [](IProbe& p) { (void)p.Label(); },
                     "<chk obj=\"p\"><Label ret=\"\"/></chk>\nfail: check missed\n"},
        failing_case{"bytes_differ", "<chk obj=\"p\"><Write last=\"false\"><data type=\"text\">ho</data></Write></chk>",
                     [](IProbe& p) { p.Write("hi", 2, false); },
                     "<chk obj=\"p\"><Write last=\"false\"><data/></Write></chk>\nfail: check failed\n"
                     "actual: <chk obj=\"p\"><Write last=\"false\"><data/></Write></chk>\n"
                     "expected bytes: 686f\nactual bytes: 6869\n"},
        failing_case{"every_difference_a_miss", "<chk obj=\"p\"><Child big=\"true\" ret=\"kid\"/></chk>",
                     [](IProbe& p) { (void)p.Child(false); },
                     "<chk obj=\"p\"><Child big=\"false\" ret=\"\"/></chk>\nfail: check missed\n"},
        failing_case{"a_name_the_step_must_give", "<chk obj=\"IProbe\"><Make size=\"7\"/></chk>",
                     [](IProbe&) { (void)ProbeFactory::Make(7); },
                     "fail: Make for IProbe without ret: the probe needs a name\n"},
        failing_case{"a_long_text_escaped", "<chk obj=\"p\"><Tell line=\"x\"/></chk>",
                     [](IProbe& p) { p.Tell("<b>"); },
                     "<chk obj=\"p\"><Tell line=\"&lt;b&gt;\"/></chk>\nfail: check failed\n"
                     "actual: <chk obj=\"p\"><Tell line=\"&lt;b&gt;\"/></chk>\n"
                     "expected bytes: 78\nactual bytes: 3c623e\n"},
        failing_case{"an_event_without_the_name_it_needs", "<exe obj=\"p\"><Name/></exe>",
                     [](IProbe& p) {
                         // Nothing in the code under test raises an event, so the case takes the
                         // step from the engine and hands it to the probe itself.
                         static_cast<Probe&>(p).execute(static_cast<script_engine*>(global_engine)->next_step());
                     },
                     "fail: Name on p without ret: the child needs a name\n"}),
    [](const ::testing::TestParamInfo<failing_case>& case_info) { return std::string(case_info.param.label); });

TEST(TestDouble, AnEventReadsItsWordsInTheirForms) {
    // The first step gives "one loud 8 2": "yes" is true, "010" is read as octal and so is 8, and
    // the data holds two bytes. The second has no words at all and shows the defaults.
    script_engine engine(script("<exe obj=\"p\"><Hear text=\"one\" loud=\"yes\" times=\"010\">"
                                "<data type=\"hex\">00 01</data></Hear></exe>"
                                "<exe obj=\"p\"><Hear/></exe>"
                                "<exe obj=\"p\"><Name ret=\"n1\"/></exe>"
                                "<exe obj=\"p\"><Unknown/></exe>"
                                "<exe obj=\"p\"/>"));
    Probe probe("p");
    // Plays the part of the engine's run, one step at a time until none is left.
    for (uint16_t step = engine.next_step(); step != xml_none; step = engine.next_step()) probe.execute(step);
    // Three entries for five steps: an unknown event and an `exe` without a child reach no handler
    // and do not end the test.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"one loud 8 2", "(none) soft 0 99", "named n1"}));
}

}  // namespace
