// One connection from the web server: reading its records, the state of its
// requests, handing complete requests to the user, and the records of the
// responses.
#include "server_platform/posix_fcgi_conn.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform_note.h"
#include "server_platform/posix_fcgi_socket.h"

namespace {

// Turns the bytes of one web server connection into requests and queues their answers as records.
// pump() is the centre: it sends what waits in out_, reads records, sends what those caused, and
// tells the loop what to watch for. A request stays in requests_ from its begin record until it is
// answered or dropped; once its input has ended, hand_over() posts it to the user, and the answer
// comes back through finish(). end() closes the socket at once, but the object deletes itself only
// when no posted hand-over and no unfinished channel still needs it.
enum : uint8_t {
    request_complete = 0,
    cant_mpx_conn = 1,
    overloaded = 2,
    unknown_role = 3,
};
constexpr uint16_t role_responder = 1;
constexpr uint8_t flag_keep_conn = 1;
constexpr size_t read_budget = 4 * 65536;
// The content of one stdout record: the most a record holds, kept a
// multiple of eight.
constexpr size_t record_content = 65528;

// Writes both lengths and then both texts. A length under 128 takes one byte, a longer one four,
// high byte first with the top bit set: 200 becomes 0x80, 0, 0, 200. The pair FCGI_MAX_REQS and
// "64" starts with 13, 2.
void append_pair(std::vector<uint8_t>& out, const std::string& name, const std::string& value) {
    for (const std::string* text : {&name, &value}) {
        size_t n = text->size();
        if (n < 128) {
            out.push_back(static_cast<uint8_t>(n));
        } else {
            out.push_back(static_cast<uint8_t>(0x80 | (n >> 24)));
            out.push_back(static_cast<uint8_t>(n >> 16));
            out.push_back(static_cast<uint8_t>(n >> 8));
            out.push_back(static_cast<uint8_t>(n));
        }
    }
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), value.begin(), value.end());
}

}  // namespace

PosixFcgiConn::PosixFcgiConn(std::shared_ptr<fcgi_responder_core> core, int fd, const std::string& peer)
    : core_(std::move(core)), fd_(fd), peer_(peer) {
    core_->connections.insert(this);
}

PosixFcgiConn::~PosixFcgiConn() {
    // A request its user still holds writes nowhere from now on.
    for (PosixFcgiSocket* request : unfinished_) request->orphan();
    // Posted hand-overs hold `this`, so they have to be withdrawn before the object goes.
    core_->loop.cancel(this);
    if (fd_ >= 0) {
        core_->loop.unwatch(fd_);
        close(fd_);
    }
    core_->connections.erase(this);
}

void PosixFcgiConn::start() {
    platform_note(platform_note_kind::trace, "FastCGI %s: connection from the web server", peer_.c_str());
    pump();
}

void PosixFcgiConn::IoReady(int, io_readiness) { pump(); }

// False means that end() has run and the object may be gone, so touch no member after it. Both
// flags are worked out afresh on each pass; once the web server has closed its side no read is
// tried, and just pending output is watched.
bool PosixFcgiConn::pump() {
    need_read_ = false;
    need_write_ = false;
    if (!flush()) return false;
    if (!ended_ && !read_closed_ && !read_records()) return false;
    // What the records just read asked for (refusals, management answers).
    if (!flush()) return false;
    watch_needed();
    return true;
}

bool PosixFcgiConn::read_records() {
    // The buffer is the core's and shared by its connections, so nothing in it may be relied on
    // after this call; reader_ carries a record that is cut between two reads.
    uint8_t* scratch = core_->scratch;
    size_t budget = read_budget;
    while (budget > 0) {
        ssize_t n = recv(fd_, scratch, sizeof core_->scratch, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            need_read_ = true;
            return true;
        }
        if (n < 0) {
            end(true, std::strerror(errno));
            return false;
        }
        if (n == 0) {
            // The web server has closed its side: the requests it sent whole
            // are still answered, the others are lost with it.
            if (reader_.inside_record()) {
                char what[120];
                std::snprintf(what, sizeof what, "the connection ended inside a record, %zu bytes short of its end",
                              reader_.missing());
                end(true, what);
                return false;
            }
            for (const request_state& request : requests_)
                if (!request.handed_over)
                    platform_note(platform_note_kind::failure,
                                  "FastCGI %s: the connection ended before request %u was complete", peer_.c_str(),
                                  static_cast<unsigned>(request.id));
            // Requests already handed over stay, and flush() ends the connection once the last of
            // them is answered.
            requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                           [](const request_state& request) { return !request.handed_over; }),
                            requests_.end());
            read_closed_ = true;
            if (requests_.empty()) {
                end(false, "closed by the web server");
                return false;
            }
            return true;
        }
        size_t got = static_cast<size_t>(n);
        size_t at = 0;
        while (at < got) {
            size_t used = 0;
            fcgi_record record;
            fcgi_record_reader::status status = reader_.read(scratch + at, got - at, used, record);
            at += used;
            if (status == fcgi_record_reader::status::failed) {
                end(true, reader_.why());
                return false;
            }
            if (status == fcgi_record_reader::status::more) break;
            if (!take_record(record)) return false;
        }
        // The subtraction stops at zero, since an unsigned budget would wrap if the last chunk
        // were larger than what is left.
        budget -= got < budget ? got : budget;
    }
    need_read_ = true;
    return true;
}

// False only when the connection has ended; a refused request still gives true.
bool PosixFcgiConn::take_record(const fcgi_record& record) {
    if (record.request_id == 0) {
        take_management(record);
        return true;
    }
    if (record.type == fcgi_begin_request) return take_begin(record);
    request_state* request = find(record.request_id);
    // Records of a request that is not active are dropped, as the protocol says.
    if (!request || request->handed_over) return true;
    switch (record.type) {
    case fcgi_abort_request:
        platform_note(platform_note_kind::trace, "FastCGI %s: request %u aborted by the web server", peer_.c_str(),
                      static_cast<unsigned>(record.request_id));
        end_request(record.request_id, request_complete);
        // The flag is read before forget(), which erases the request and leaves the pointer
        // dangling.
        if (!request->keep_connection) close_after_flush_ = true;
        forget(record.request_id);
        break;
    case fcgi_params:
        if (request->params_done) break;
        // An empty record ends the parameters. A refusal erases the request, so nothing after it
        // may use the pointer.
        if (record.length == 0) {
            request->params_done = true;
            if (!request->params->finish()) refuse_request(*request, request->params->why());
        } else if (!request->params->add(record.content, record.length)) {
            refuse_request(*request, request->params->why());
        }
        break;
    case fcgi_stdin:
        if (!request->params_done) {
            refuse_request(*request, "standard input before the end of the parameters");
        } else if (record.length == 0) {
            hand_over(record.request_id);
        } else {
            request->stdin_bytes += record.length;
        }
        break;
    default:
        break;
    }
    return true;
}

// A begin record of the wrong length or for an active id ends the whole connection; a wrong role
// or one request too many is answered for that request alone. With max_requests at 64, the 65th at
// once gets overloaded.
bool PosixFcgiConn::take_begin(const fcgi_record& record) {
    char what[160];
    if (record.length != 8) {
        std::snprintf(what, sizeof what, "a begin-request record of %u bytes (8 expected)",
                      static_cast<unsigned>(record.length));
        end(true, what);
        return false;
    }
    if (find(record.request_id)) {
        std::snprintf(what, sizeof what, "a second begin-request record for request %u, which is active",
                      static_cast<unsigned>(record.request_id));
        end(true, what);
        return false;
    }
    uint16_t role = static_cast<uint16_t>(record.content[0] << 8 | record.content[1]);
    bool keep = (record.content[2] & flag_keep_conn) != 0;
    if (role != role_responder || requests_.size() >= core_->options.max_requests) {
        platform_note(platform_note_kind::failure, "FastCGI %s: request %u refused: %s", peer_.c_str(),
                      static_cast<unsigned>(record.request_id),
                      role != role_responder ? "its role is not responder (1)" : "too many requests at once");
        end_request(record.request_id, role != role_responder ? unknown_role : overloaded);
        // flush() waits for requests_ to be empty before it closes, so the other requests here can
        // still be answered.
        if (!keep) close_after_flush_ = true;
        return true;
    }
    request_state request;
    request.id = record.request_id;
    request.keep_connection = keep;
    request.params.reset(new fcgi_name_values());
    requests_.push_back(std::move(request));
    return true;
}

// Answers get-values with those of the three known names that were asked for, and other types with
// an unknown-type record that carries the type back. A query that cannot be decoded gets an empty
// result.
void PosixFcgiConn::take_management(const fcgi_record& record) {
    if (record.type != fcgi_get_values) {
        uint8_t body[8] = {record.type, 0, 0, 0, 0, 0, 0, 0};
        uint8_t head[8];
        fcgi_record_header(head, fcgi_unknown_type, 0, 8, 0);
        out_.insert(out_.end(), head, head + 8);
        out_.insert(out_.end(), body, body + 8);
        return;
    }
    fcgi_name_values asked;
    std::vector<uint8_t> answer;
    if (asked.add(record.content, record.length) && asked.finish()) {
        const std::pair<const char*, uint32_t> known[] = {
            {"FCGI_MAX_CONNS", core_->options.max_connections},
            {"FCGI_MAX_REQS", core_->options.max_requests},
            {"FCGI_MPXS_CONNS", 1},
        };
        for (const auto& k : known)
            if (asked.value(k.first)) append_pair(answer, k.first, std::to_string(k.second));
    }
    uint8_t head[8];
    // Rounds the record up to a multiple of eight: the 17 bytes for FCGI_MAX_REQS and "64" get 7
    // of padding. The outer remainder turns 8 into 0 for an answer that already fits.
    uint8_t padding = static_cast<uint8_t>((8 - answer.size() % 8) % 8);
    fcgi_record_header(head, fcgi_get_values_result, 0, static_cast<uint16_t>(answer.size()), padding);
    out_.insert(out_.end(), head, head + 8);
    out_.insert(out_.end(), answer.begin(), answer.end());
    out_.insert(out_.end(), padding, 0);
}

// Answers with a 400 page on stdout, an empty stdout record to end it and a normal end of request.
// `why` may belong to the request's parameters, so it is copied before forget() destroys them. The
// caller's request is gone afterwards.
void PosixFcgiConn::refuse_request(request_state& request, const char* why) {
    platform_note(platform_note_kind::failure, "FastCGI %s: request %u refused: %s", peer_.c_str(),
                  static_cast<unsigned>(request.id), why);
    std::string response = "Status: 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    response += why;
    response += "\n";
    append_stream(fcgi_stdout, request.id, reinterpret_cast<const uint8_t*>(response.data()), response.size());
    append_stream(fcgi_stdout, request.id, nullptr, 0);
    end_request(request.id, request_complete);
    if (!request.keep_connection) close_after_flush_ = true;
    forget(request.id);
}

// take_record() has just found the request, so find() succeeds here. Marking it handed over makes
// take_record() drop its later records, an abort included.
void PosixFcgiConn::hand_over(uint16_t id) {
    request_state* request = find(id);
    request->handed_over = true;
    const std::string* method = request->params->value("REQUEST_METHOD");
    const std::string* uri = request->params->value("REQUEST_URI");
    platform_note(platform_note_kind::trace, "FastCGI %s: request %u: %s %s, %zu parameters, %llu bytes of input",
                  peer_.c_str(), static_cast<unsigned>(id), method ? method->c_str() : "(no REQUEST_METHOD)",
                  uri ? uri->c_str() : "(no REQUEST_URI)", request->params->count(),
                  static_cast<unsigned long long>(request->stdin_bytes));
    request->params.reset(new fcgi_name_values());  // what was read is not needed any more
    // Counts hand-overs that are posted but not over, which keeps maybe_delete() from deleting the
    // connection they use.
    ++queued_;
    // Posted instead of called, because the user may finish at once, and finish() pumps and can
    // end the connection while read_records() is still at work on it.
    core_->loop.post(this, [this, id] {
        PosixFcgiSocket* channel = new PosixFcgiSocket(this, id);
        if (core_->user) core_->user->FcgiRequest(channel);
        else channel->Finish();
        // The channel is the service's: gone once finished, else kept until it is.
        if (channel->finished()) delete channel;
        else unfinished_.push_back(channel);
        // Lowered after the channel is deleted or listed, so there is no moment at which an open
        // channel goes uncounted.
        --queued_;
        maybe_delete();
    });
}

void PosixFcgiConn::finish(uint16_t id, PosixFcgiSocket* request) {
    auto late = std::find(unfinished_.begin(), unfinished_.end(), request);
    if (late != unfinished_.end()) {
        // Finished after its FcgiRequest returned: deleted once this call is over.
        unfinished_.erase(late);
        // The caller may still be inside the channel, and its response is read below, so deletion
        // waits for the loop. It is posted under no owner because this connection may go first,
        // and its destructor cancels by `this`.
        core_->loop.post(nullptr, [request] { delete request; });
    }
    if (ended_) {
        maybe_delete();
        return;
    }
    request_state* state = find(id);
    if (!state) return;
    const std::string& text = request->response();
    append_stream(fcgi_stdout, id, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    append_stream(fcgi_stdout, id, nullptr, 0);
    end_request(id, request_complete);
    if (!state->keep_connection) close_after_flush_ = true;
    forget(id);
    // Comes last, since it can delete this object.
    pump();
}

void PosixFcgiConn::end_request(uint16_t id, uint8_t protocol_status) {
    uint8_t record[16];
    fcgi_record_header(record, fcgi_end_request, id, 8, 0);
    uint8_t body[8] = {0, 0, 0, 0, protocol_status, 0, 0, 0};  // application status 0
    std::memcpy(record + 8, body, 8);
    out_.insert(out_.end(), record, record + 16);
}

// The loop body runs once even for length 0, and that empty record is what ends a stream. 70001
// bytes become records of 65528 and 4473 bytes, the second with 7 of padding.
void PosixFcgiConn::append_stream(uint8_t type, uint16_t id, const uint8_t* data, size_t length) {
    static const uint8_t zeros[8] = {};
    do {
        size_t part = length < record_content ? length : record_content;
        uint8_t padding = static_cast<uint8_t>((8 - part % 8) % 8);
        uint8_t head[8];
        fcgi_record_header(head, type, id, static_cast<uint16_t>(part), padding);
        out_.insert(out_.end(), head, head + 8);
        if (part) out_.insert(out_.end(), data, data + part);
        out_.insert(out_.end(), zeros, zeros + padding);
        data += part;
        length -= part;
    } while (length > 0);
}

PosixFcgiConn::request_state* PosixFcgiConn::find(uint16_t id) {
    for (request_state& request : requests_)
        if (request.id == id) return &request;
    return nullptr;
}

void PosixFcgiConn::forget(uint16_t id) {
    requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                   [id](const request_state& request) { return request.id == id; }),
                    requests_.end());
}

bool PosixFcgiConn::flush() {
    while (out_sent_ < out_.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
        // SIGPIPE, which would end the process by default.
        ssize_t n = send(fd_, out_.data() + out_sent_, out_.size() - out_sent_, MSG_NOSIGNAL);
        if (n >= 0) {
            out_sent_ += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            need_write_ = true;
            return true;
        }
        end(true, std::strerror(errno));
        return false;
    }
    out_.clear();
    out_sent_ = 0;
    // clear() keeps the memory, so after a large response it is given back here rather than held
    // by an idle connection.
    if (out_.capacity() > 262144) std::vector<uint8_t>().swap(out_);
    // Unless the web server asked to keep it, the connection ends with the
    // answer of its request.
    if ((close_after_flush_ || read_closed_) && requests_.empty()) {
        end(false, read_closed_ ? "closed by the web server" : nullptr);
        return false;
    }
    return true;
}

void PosixFcgiConn::watch_needed() {
    if (fd_ < 0) return;
    if (!core_->loop.watch(fd_, this, need_read_, need_write_)) end(true, std::strerror(errno));
}

// Later calls do nothing. `what` may belong to reader_, so it is reported before the object can be
// deleted. Callers return straight after.
void PosixFcgiConn::end(bool failure, const char* what) {
    if (ended_) return;
    ended_ = true;
    if (what)
        platform_note(failure ? platform_note_kind::failure : platform_note_kind::trace, "FastCGI %s: %s%s",
                      peer_.c_str(), failure ? "connection dropped: " : "", what);
    if (fd_ >= 0) {
        core_->loop.unwatch(fd_);
        close(fd_);
        fd_ = -1;
    }
    requests_.clear();
    maybe_delete();
}

// Checked by end(), by the posted hand-over and by finish(), so whichever comes last deletes the
// object. Until then an ended connection lives on with its socket closed.
void PosixFcgiConn::maybe_delete() {
    if (ended_ && queued_ == 0 && unfinished_.empty()) delete this;
}
