// The vocabulary of test_watch: the side events that watch_check expects. An
// assertion is the engine's own; each deletion is a double's, which names its
// tag when it checks it.
#include "engine/test_watch.h"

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
