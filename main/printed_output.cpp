// Standard output passed through and kept for the report (see printed_output.h).
#include "main/printed_output.h"

printed_output::printed_output(const unsigned long* records) : records_(records) {
    cookie_io_functions_t functions = {};
    functions.write = write_through;
    std::FILE* stream = fopencookie(this, "w", functions);
    if (!stream) return;  // nothing is kept; standard output is left as it is
    // Unbuffered: each print reaches the real stream at once, so its order
    // among everything else written there, and its buffering, stay as they were.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    real_ = stdout;
    stream_ = stream;
    stdout = stream;
}

printed_output::~printed_output() {
    if (!stream_) return;
    if (stdout == stream_) stdout = real_;
    std::fclose(stream_);
}

// The stream's only operation. The real stream's own state says whether the
// bytes got out, as it would without this stream; all of them count as
// written here, so that printing goes on as it would.
ssize_t printed_output::write_through(void* cookie, const char* bytes, size_t n) {
    printed_output* self = static_cast<printed_output*>(cookie);
    std::fwrite(bytes, 1, n, self->real_);
    self->keep(bytes, n);
    return static_cast<ssize_t>(n);
}

void printed_output::keep(const char* bytes, size_t n) {
    if (n == 0) return;
    unsigned long after = *records_;
    bool same_piece = !pieces_.empty() && pieces_.back().after_record == after;
    if (left_out_ > 0 || bytes_.size() + n > max_bytes || (!same_piece && pieces_.size() == max_pieces)) {
        left_out_ += n;
        return;
    }
    bytes_.append(bytes, n);
    if (same_piece) pieces_.back().length += n;
    else pieces_.push_back({after, n});
}

void printed_output::describe(run_output& run) const {
    run.printed = bytes_.data();
    run.printed_length = bytes_.size();
    run.pieces = pieces_.data();
    run.piece_count = pieces_.size();
    run.printed_left_out = left_out_;
}
