// test_watch and watch_check: the vocabulary of the side events that the
// watch object stands for, and the check that consumes their steps. An
// assertion is the engine's own; each deletion is a double's, which names its
// tag when it checks it.
#include "engine/test_watch.h"

#include "engine/actual_call.h"
#include "engine/test.h"
#include "xml/xml_io.h"

namespace {

const char* const watch_names[] = {"test_watch"};

const vocabulary_element watch_calls[] = {
    {"ASSERT", "an assertion that the script expects: the run ends here with status 0"},
    {"_DNS", "the name-lookup double is deleted"},
    {"_SOCKET_PROVIDER", "a socket provider is deleted"},
    {"_SOCKET", "a socket double is deleted (the client deletes its socket when the connection ends)"},
    {"_WEBSOCKET_LISTENER", "a listener double is deleted"},
    {"_WEBSOCKET_CONN", "a connection double is deleted (the message store deletes it on WebsocketShutdown)"},
};

}  // namespace

const object_vocabulary test_watch::declaration = {
    "test_watch", "watch object", listed(watch_names), nullptr,
    "the addressee of side events that are not calls: an assertion, a double being deleted",
    {}, listed(watch_calls)};

void watch_check(const char* name) {
    const vocabulary_element& declared = declared_call(test_watch::declaration, name);
    uint16_t step = global_engine->next_check("test_watch");
    if (step != xml_none) {
        uint16_t event = global_engine->document().find_element(step, declared.name);
        review_chk_step(step, event, test_watch::declaration, "test_watch", &declared);
        if (event != xml_none) return;
    }
    actual_call event;
    event.cause = "chk failed";
    event.object = "test_watch";
    event.operation = name;
    fail_check(event);
}
