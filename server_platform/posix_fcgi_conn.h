// PosixFcgiConn: one connection from the web server to the FastCGI
// responder. It reads records (fcgi_record_reader.h) and keeps the state of
// each request on it: the begin record with its role and keep-connection
// flag, the parameters (fcgi_name_values.h), the standard input, which is read
// and dropped (the user has no way to ask for it). A complete request is
// handed to the user from the event loop; what the user writes goes out as
// stdout records, and Finish ends the request with its end-request record,
// closing the connection afterwards unless the web server asked to keep it.
// The management record FCGI_GET_VALUES is answered, any other one with
// FCGI_UNKNOWN_TYPE; a role other than responder, or one request too many,
// is ended at once with the status that says so. A request whose parameters
// do not parse is answered "Status: 400" without reaching the user. A record
// stream that is not FastCGI, or that ends inside a record, ends the
// connection with a line in the platform's notes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix_iomux.h"
#include "server_platform/fcgi_name_values.h"
#include "server_platform/fcgi_record_reader.h"
#include "server_platform/fcgi_responder_core.h"

class PosixFcgiSocket;

class PosixFcgiConn final : private IoWatcher {
public:
    // Takes over `fd`, an accepted socket; `peer` names it in notes. The
    // connection is owned by the core's list and deletes itself at its end.
    PosixFcgiConn(std::shared_ptr<fcgi_responder_core> core, int fd, const std::string& peer);
    PosixFcgiConn(const PosixFcgiConn&) = delete;
    PosixFcgiConn& operator=(const PosixFcgiConn&) = delete;
    ~PosixFcgiConn();

    void start();

    // From a request's channel: the request is finished, its response complete.
    void finish(uint16_t request_id, PosixFcgiSocket* request);

private:
    struct request_state {
        uint16_t id = 0;
        bool keep_connection = false;
        bool params_done = false;
        bool handed_over = false;
        std::unique_ptr<fcgi_name_values> params;
        uint64_t stdin_bytes = 0;
    };

    void IoReady(int fd, io_readiness readiness) override;
    bool pump();
    bool read_records();
    // False when the connection must end.
    bool take_record(const fcgi_record& record);
    bool take_begin(const fcgi_record& record);
    void take_management(const fcgi_record& record);
    void refuse_request(request_state& request, const char* why);
    void hand_over(uint16_t id);
    void end_request(uint16_t id, uint8_t protocol_status);
    void append_stream(uint8_t type, uint16_t id, const uint8_t* data, size_t length);
    request_state* find(uint16_t id);
    void forget(uint16_t id);
    bool flush();
    void watch_needed();
    // Ends the connection; it deletes itself once nothing of it is queued.
    void end(bool failure, const char* what);
    void maybe_delete();

    std::shared_ptr<fcgi_responder_core> core_;
    int fd_;
    std::string peer_;
    fcgi_record_reader reader_;
    std::vector<request_state> requests_;
    std::vector<uint8_t> out_;
    size_t out_sent_ = 0;
    bool close_after_flush_ = false;
    bool read_closed_ = false;  // the web server has closed its side
    bool need_read_ = false;
    bool need_write_ = false;
    bool ended_ = false;
    uint32_t queued_ = 0;  // requests handed to the loop and not yet to the user
    std::vector<PosixFcgiSocket*> unfinished_;  // handed over, not finished during FcgiRequest
};
