// result_log: the XML result log of a run, written as the run happens: the
// head when it is opened, every step when it is reached, debug records when
// they are made, the error record of a failure, and the objects list with the
// trailer at the end. Records go through an xml_out whose area drains into
// the file (log_sink), so a record of any length arrives whole. Only the
// objects list is collected in memory, because it belongs after the steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "engine/log_sink.h"

class xml_io;

class result_log {
public:
    result_log() = default;
    result_log(const result_log&) = delete;
    result_log& operator=(const result_log&) = delete;

    // Opens the file `name` and writes the head; false (errno set) when it
    // cannot be opened. Nothing is written before.
    bool open(const char* name);
    bool is_open() const { return sink_.is_open(); }
    // Whether the file at `device` and `inode` is the log's.
    bool is_file(dev_t device, ino_t inode) const { return sink_.is_file(device, inode); }
    // A script about to be read from that file is the log itself: emptied,
    // so that it reads what a log truncated at its opening holds.
    void empty_if_same_file(dev_t device, ino_t inode) { sink_.empty_if_same_file(device, inode); }

    // The element at `index` of `doc` (a step) as one record.
    void write_step(const xml_io& doc, uint16_t index);
    // `text` as a <dbg> record; its start is kept as the last debug record.
    void write_debug(const char* text, uint32_t length);
    // The error record of a failure with `cause` in the script `file`.
    void write_error(const char* cause, const char* file);
    // An entry of the objects list with the next colour; the number of bytes added.
    uint16_t add_object(const char* name);

    // Writes the objects list and the trailer and flushes the file: true the
    // first time, false when the log is not open or finished already.
    bool finish();
    bool finished() const { return finished_; }

    // The number of records written into the steps element so far; the
    // counter stays where it is for the life of the log.
    const unsigned long* records_written() const { return &records_; }
    // The start of the last debug record (also while the log is not open).
    const char* last_debug() const { return last_debug_; }
    size_t last_debug_length() const { return last_debug_length_; }

    // Flushes and closes the file (runs inside one process).
    void close() { sink_.close(); }

private:
    void write_record(const xml_io& record);
    void put(const char* bytes, size_t n) { sink_.put(bytes, n); }

    log_sink sink_;
    uint32_t object_count_ = 0;
    std::string objects_text_;
    bool finished_ = false;
    unsigned long records_ = 0;
    // Enough of the last debug record for the one line a message shows of it.
    char last_debug_[512];
    size_t last_debug_length_ = 0;
};
