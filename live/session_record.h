// session_record: the script that -record writes from a live session. Every
// session_step becomes one step in the doubles' vocabulary, in the order in
// which they happened, so that `moduletest -in FILE` replays the session
// against the doubles: the same calls in the same order, the same bytes.
// Byte strings are written in hex form, 16 bytes a line, each line followed
// by its text in a comment when all its bytes are printable (a comment can
// hold no "--", so such a line goes without); the frames of a WebSocket
// connection as <wsframe> elements, each with its bytes in a comment
// (session_frames.h). The script is closed when the
// process ends, however the run ends; a run that ended inside a step (a
// failed check, an assertion) ends its recording with <end/>, so that the
// replay, whose client goes on where the live run stopped, ends there too.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "live/session_frames.h"
#include "live/session_step.h"

class session_record {
public:
    session_record() = default;
    session_record(const session_record&) = delete;
    session_record& operator=(const session_record&) = delete;
    ~session_record();

    // Creates the file and writes the head; `source` names the script that
    // was run. False with the reason in `why` when the file cannot be written.
    bool open(const char* path, const char* source, std::string& why);
    void write(const session_step& step);
    // Writes the end of the script and closes the file (again: nothing).
    // `ended_inside`: the live run ended inside a step, for this reason
    // (null: its steps ran to their end). The replay then ends there too,
    // at an <end/> step, whatever the client would have done next.
    void close(const char* ended_inside = nullptr);

private:
    void write_data(const session_step& step);

    FILE* file_ = nullptr;
    char area_[4096];
    // Each direction of each connection, by the socket's name and "<" for
    // the client's bytes, ">" for the server's.
    std::map<std::string, frame_stream> streams_;
};
