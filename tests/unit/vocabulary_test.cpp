// Tests of the vocabulary's tables (engine/vocabulary.h) against the code
// that reads the steps.
//
// A double's calls and events are read through their declarations
// (check/test_double.h), which read every attribute and child they declare
// before a hook or handler runs. Here every kind of object of the program
// acts on each of its events, with steps that carry what the table
// declares, against the stand-in engine of script_engine.h; and the data
// language, which reads its elements by hand, decodes elements that take
// each path, after which every attribute and child it declares must have
// been read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "doubles/test_iomux.h"
#include "engine/in_process_run.h"
#include "engine/test_object.h"
#include "engine/test_watch.h"
#include "engine/vocabulary.h"
#include "msg_store/doubles/test_msg_store.h"
#include "script_engine.h"
#include "testdata/data_language.h"
#include "testdata/decode_data.h"
#include "tests/modules/tally/doubles/test_tally.h"
#include "websocket/doubles/client_services.h"
#include "websocket/doubles/test_dns.h"
#include "websocket/doubles/test_random.h"
#include "websocket/doubles/test_socket.h"
#include "websocket/doubles/test_websocket_client.h"

namespace {

std::string script(const std::string& steps) { return "<test><steps>" + steps + "</steps></test>"; }

// Runs the `exe` steps of the script as the engine does, each by the object
// it names; the `chk` steps are for the calls the objects make meanwhile.
void run_steps(script_engine& engine) {
    xml_io& doc = engine.document();
    for (uint16_t step = engine.next_step(); step != xml_none; step = engine.next_step()) {
        ASSERT_STREQ(doc.text_of(step), "exe") << "a chk step no call took";
        test_object* object = find_object(doc.attribute(step, "obj"));
        ASSERT_NE(object, nullptr) << doc.attribute(step, "obj");
        object->execute(step);
    }
}

struct quiet_socket_user : USocket {
    void SocketConnectComplete(ISocket*) override {}
    void SocketClose(ISocket*) override {}
    void SocketSendResult(ISocket*) override {}
    void SocketRecvResult(ISocket*, void*, uint32_t) override {}
};

struct quiet_lookup_user : UDns {
    void DnsGetHostByNameResult(const char*, bool) override {}
};

struct quiet_exec : UIoExec {};

struct quiet_client : IWebsocketClient {
    void Connect(const char*) override {}
    void Close() override {}
    void Send(const void*, uint32_t, bool) override {}
    void Recv(void*, uint32_t) override {}
};

// The user double's client is this quiet one: its actions reach no socket.
struct quiet_platform : client_service_source {
    client_services create_services() override {
        return client_services{nullptr, nullptr, nullptr, nullptr, nullptr};
    }
    IWebsocketClient* client_seen_by_user(IWebsocketClient*) override { return &client; }
    quiet_client client;
};

// Every attribute (bit i) and child (bit 16 + i) of `e` that nothing read.
std::vector<std::string> unread(const std::string& where, const vocabulary_element& e) {
    std::vector<std::string> missing;
    for (size_t i = 0; i < e.attributes.count; ++i)
        if (!(e.read_marks & (1u << i))) missing.push_back(where + " " + e.name + " " + e.attributes.items[i].name);
    for (size_t i = 0; i < e.children.count; ++i)
        if (!(e.read_marks & (1u << (16 + i))))
            missing.push_back(where + " " + e.name + " <" + e.children.items[i]->name + ">");
    return missing;
}

TEST(Vocabulary, EveryKindActsOnItsEventsAndEveryDeclaredAttributeOfTheDataLanguageIsRead) {
    // The client's driver and user.
    {
        forget_registered_objects();
        script_engine engine(script("<exe obj=\"TestWebsocketClient\"><start/></exe>"
                                    "<exe obj=\"WebsocketClientUser\"><Connect uri=\"ws://a/\"/></exe>"
                                    "<exe obj=\"WebsocketClientUser\"><Close/></exe>"
                                    "<exe obj=\"WebsocketClientUser\"><Send text=\"true\"><data data=\"x\"/></Send></exe>"
                                    "<exe obj=\"WebsocketClientUser\"><Recv/></exe>"));
        quiet_platform platform;
        TestWebsocketClient driver;
        driver.hand_services(&platform);
        run_steps(engine);
    }
    // A socket, the lookup, the multiplexer.
    {
        forget_registered_objects();
        script_engine engine(script("<chk obj=\"Dns\"><GetHostByName host=\"h\"/></chk>"
                                    "<chk obj=\"iomux\"><SetExec/></chk>"
                                    "<exe obj=\"s1\"><SocketConnectComplete/></exe>"
                                    "<exe obj=\"s1\"><SocketSendResult/></exe>"
                                    "<exe obj=\"s1\"><SocketRecvResult><data/></SocketRecvResult></exe>"
                                    "<exe obj=\"s1\"><SocketClose/></exe>"
                                    "<exe obj=\"Dns\"><DnsGetHostByNameResult ipaddress=\"192.0.2.7\" isIPv6=\"true\"/></exe>"
                                    "<exe obj=\"iomux\"><IoExec/></exe>"));
        // Made as the program makes them, and never deleted: a deletion checks a step.
        quiet_socket_user socket_user;
        new TestSocket("s1", &socket_user);
        quiet_lookup_user lookup_user;
        (new TestDns("Dns"))->GetHostByName("h", &lookup_user);
        quiet_exec exec;
        (new test_iomux())->SetExec(&exec, 1);
        run_steps(engine);
    }
    // The message store's driver, listener, connection, service and request.
    {
        forget_registered_objects();
        script_engine engine(script(
            "<exe obj=\"test_msg_store\"><start/></exe>"
            "<chk obj=\"IWebsocketListener\"><Create ret=\"lst\"/></chk>"
            "<chk obj=\"IFcgi\"><Create ret=\"cgi\"/></chk>"
            "<exe obj=\"lst\"><WebsocketListenerAccept conn=\"c1\"/></exe>"
            "<chk obj=\"c1\"><Bind/></chk>"
            "<exe obj=\"c1\"><WebsocketRecv text=\"hi\"/></exe>"
            "<exe obj=\"c1\"><WebsocketShutdown/></exe>"
            "<chk obj=\"test_watch\"><_WEBSOCKET_CONN/></chk>"
            "<exe obj=\"cgi\"><FcgiSocket ret=\"r1\"/></exe>"
            "<chk obj=\"r1\"><PutS str=\"Content-Type: text/html&#xD;&#xA;\"/></chk>"
            "<chk obj=\"r1\"><PutS str=\"&#xD;&#xA;&#xD;&#xA;\"/></chk>"
            "<chk obj=\"r1\"><PutS str=\"&lt;html&gt;&lt;body&gt;Test&lt;/body&gt;&lt;/html&gt;\"/></chk>"
            "<chk obj=\"r1\"><Finish/></chk>"));
        test_msg_store driver;
        run_steps(engine);
    }
    // The test-only module's driver.
    {
        forget_registered_objects();
        script_engine engine(script("<exe obj=\"test_tally\"><start limit=\"5\"/></exe>"
                                    "<exe obj=\"test_tally\"><Add amount=\"2\"/></exe>"
                                    "<chk obj=\"TallyDisplay\"><Show total=\"2\" caption=\"2 of 5\"/></chk>"));
        test_tally driver;
        run_steps(engine);
    }
    forget_registered_objects();
    EXPECT_EQ(global_engine, nullptr);

    // The data language: inline bytes, and content that takes every element
    // with what each reads (a key as pwd, with padding, and as key).
    {
        std::string text = "<test>"
                           "<data data=\"ab\" len=\"3\"/>"
                           "<data type=\"hex\"><sha1 type=\"hex\">00</sha1><sha256/><md5/>"
                           "<rc4 pwd=\"k\" pwd-padding=\"4\" padding=\"8\"/><rc4 key=\"0102\"/>"
                           "<urlencode>a</urlencode><base64encode>a</base64encode>"
                           "<wsframe type=\"hex\" opcode=\"close\" fin=\"true\" rsv1=\"true\" rsv2=\"true\" "
                           "rsv3=\"true\" mask=\"01020304\" code=\"1000\" length=\"2\" length-bits=\"16\" "
                           "part=\"payload\">00</wsframe><wsmask key=\"01020304\">a</wsmask>"
                           "<s/><z/><crlf/><cr/><lf/></data>"
                           "</test>";
        std::vector<char> area(text.begin(), text.end());
        area.push_back(0);
        xml_io doc(area.data(), area.size());
        ASSERT_EQ(doc.read(), xml_complete);
        uint16_t root = doc.find_element(xml_none, "test");
        uint8_t bytes[decoded_data_size];
        for (uint16_t d = doc.first_child(xml_element, root); d != xml_none; d = doc.next_child(xml_element, root, d))
            EXPECT_GT(decode_data(doc, d, bytes), 0u);
    }

    std::vector<std::string> missing;
    std::vector<std::string> m = unread("data language", data_element);
    missing.insert(missing.end(), m.begin(), m.end());
    for (const vocabulary_element* e : data_content) {
        m = unread("data language", *e);
        missing.insert(missing.end(), m.begin(), m.end());
    }
    EXPECT_TRUE(missing.empty()) << "declared but never read: " << ::testing::PrintToString(missing);
}

// The tables link up from the built-in objects to every kind a run can meet,
// each once, in the order of the output.
TEST(Vocabulary, KindsAreReachedFromTheBuiltInObjectsEachOnce) {
    std::vector<const object_vocabulary*> roots = {&test_watch::declaration, &test_msg_store::declaration,
                                                   &TestRandom::declaration, &TestWebsocketClient::declaration};
    std::vector<std::string> keys;
    for (const object_vocabulary* kind : vocabulary_kinds(roots)) {
        keys.push_back(kind->key);
        // The marks of what is read hold 16 attributes and 16 children an element.
        for (const auto* list : {&kind->events, &kind->calls}) {
            for (const vocabulary_element& e : *list) {
                EXPECT_LE(e.attributes.count, 16u) << kind->key << " " << e.name;
                EXPECT_LE(e.children.count, 16u) << kind->key << " " << e.name;
            }
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"test_watch", "test_msg_store", "test_iomux", "IWebsocketListener",
                                              "WebsocketListener", "WebsocketConn", "IFcgi", "Fcgi", "FcgiSocket",
                                              "TestRandom", "TestWebsocketClient", "TestSocketProvider", "TestSocket",
                                              "TestDns", "TestWebsocketClientUser"}));
}

// The kinds of one program fit together: no key twice, no fixed object name
// that two kinds declare, no event or call name twice in a kind; the
// bundled modules' and the test module's kinds among them.
TEST(Vocabulary, KindsThatDoNotFitTogetherAreNamed) {
    std::vector<const object_vocabulary*> roots = {&test_watch::declaration, &test_msg_store::declaration,
                                                   &TestRandom::declaration, &TestWebsocketClient::declaration,
                                                   &test_tally::declaration};
    EXPECT_EQ(vocabulary_conflict(vocabulary_kinds(roots)), "");

    static const char* const mux_names[] = {"iomux"};
    static const char* const twice[] = {"a", "a"};
    static const vocabulary_element two_calls[] = {{"Send", "one"}, {"Send", "two"}};
    static const vocabulary_element an_event[] = {{"Go", "go"}};
    static const vocabulary_element a_call[] = {{"Go", "go"}};
    static const object_vocabulary other_mux = {"OtherMux", "multiplexer", listed(mux_names), nullptr, "another", {}, {}};
    static const object_vocabulary same_key = {"test_iomux", "multiplexer", {}, "its step", "the same key", {}, {}};
    static const object_vocabulary named_twice = {"Twice", "twice", listed(twice), nullptr, "a name twice", {}, {}};
    static const object_vocabulary sends_twice = {"Sender", "sender", {}, "its step", "two Sends", {},
                                                  listed(two_calls)};
    static const object_vocabulary both = {"Both", "both", {}, "its step", "an event and a call", listed(an_event),
                                           listed(a_call)};
    struct conflict_case {
        const object_vocabulary* added;
        const char* said;
    };
    for (const conflict_case& c : {
             conflict_case{&other_mux, "the kinds test_iomux and OtherMux both declare the object name iomux: a run "
                                       "could hold only one of them"},
             conflict_case{&same_key, "two kinds of object are both called test_iomux"},
             conflict_case{&named_twice, "Twice declares the object name a twice"},
             conflict_case{&sends_twice, "Sender has two events or calls named Send: a step could not say which it "
                                         "means"},
             conflict_case{&both, "Both has two events or calls named Go: a step could not say which it means"},
         }) {
        std::vector<const object_vocabulary*> kinds = vocabulary_kinds(roots);
        kinds.push_back(c.added);
        EXPECT_EQ(vocabulary_conflict(kinds), c.said) << c.added->key;
    }
}

}  // namespace
