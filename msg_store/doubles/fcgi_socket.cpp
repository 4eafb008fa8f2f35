// The request double's vocabulary.
#include "msg_store/doubles/fcgi_socket.h"

// Defines the request double's static description, which the service double's vocabulary lists
// among its creations.
const object_vocabulary FcgiSocket::declaration = described<FcgiSocket>(
    {"FcgiSocket", "request", {}, "the ret of its FcgiSocket event",
     "one FastCGI request: the store's reply is checked, three PutS and a Finish"});
