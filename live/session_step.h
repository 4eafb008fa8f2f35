// session_step: one call or event of a live session, in the vocabulary of
// the doubles' scripts. A call that the client makes on a service (or on its
// user) is a `chk` step for the object the doubles give that service; an
// event delivered to the client (or an action of the user) is an `exe` step.
// The taps (session_taps.h) describe each one as it happens to a
// session_sink: the live run's trace in the log, and the recording of -record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct vocabulary_element;

struct session_attribute {
    const char* name;
    std::string value;
};

struct session_step {
    bool check;  // `chk` (a call) or `exe` (an event or action)
    std::string object;
    const char* tag;
    std::vector<session_attribute> attributes;
    // The bytes of a `data` child, when the step has one.
    bool has_data = false;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // The bytes are the next ones of a WebSocket connection (the object's),
    // the client's or the server's: a recording writes them as frames.
    bool websocket_bytes = false;
    bool from_client = false;
    // The event or call as the doubles' vocabulary declares it (session_taps.h).
    const vocabulary_element* declared = nullptr;
    // A remark the recording writes as a comment before the step (none when empty).
    std::string note;
};

class session_sink {
public:
    virtual void take(const session_step& step) = 0;

protected:
    ~session_sink() = default;
};
