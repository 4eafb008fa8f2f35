// PosixFcgiSocket: the channel of one FastCGI request (IFcgiSocket), made by
// its connection for the user's FcgiRequest. PutS appends to the response
// (header lines, blank line and body alike), which goes out as stdout
// records when Finish ends the request. The channel belongs to the
// responder: it is deleted once the request is finished and the
// FcgiRequest call has returned (or, finished later, soon after). A
// channel whose connection is deleted first (with the responder) takes the
// user's calls and drops them; it is then the user's to forget.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/fcgi_socket.h"

class PosixFcgiConn;

class PosixFcgiSocket : public IFcgiSocket {
public:
    PosixFcgiSocket(PosixFcgiConn* conn, uint16_t request_id) : conn_(conn), request_id_(request_id) {}

    void PutS(const char* str) override;
    void Finish() override;

    bool finished() const { return finished_; }
    void orphan() { conn_ = nullptr; }
    const std::string& response() const { return response_; }

private:
    PosixFcgiConn* conn_;
    uint16_t request_id_;
    std::string response_;
    bool finished_ = false;
};
