// A request's channel: the response gathered, and handed to the connection
// on Finish.
#include "server_platform/posix_fcgi_socket.h"

#include "server_platform/posix_fcgi_conn.h"

void PosixFcgiSocket::PutS(const char* str) {
    if (finished_ || !str || !conn_) return;
    response_ += str;
}

void PosixFcgiSocket::Finish() {
    if (finished_) return;
    finished_ = true;
    if (conn_) conn_->finish(request_id_, this);
}
