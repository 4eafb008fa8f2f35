// log_sink: the file the result log goes to, and the block it is gathered in.
//
// Records are written into one block of 64 KiB (step records straight from
// the writer) and the block goes to the file whole when it is full, so a run
// makes one write a block instead of one a record. What the block holds goes
// out when the process ends (end_process, or a fatal signal once
// flush_log_on_fatal_signals() is in place), so the file always holds a
// prefix of the run's log, and all of it after a normal end.
//
// An old log is not truncated to nothing: the bytes at its start that the new
// log begins with stay (see open()). That spares the file system freeing the
// old blocks and writing the new ones out when the file is closed, which
// costs more than a whole small run on some file systems, yet the file never
// holds a byte that is not the new log's.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "xml/xml_io.h"

class log_sink : private xml_drain {
public:
    static constexpr size_t block_size = size_t(1) << 16;

    log_sink() = default;
    log_sink(const log_sink&) = delete;
    log_sink& operator=(const log_sink&) = delete;
    ~log_sink() { close(); }

    // Opens `path` for writing. The log will begin with the `length` bytes of
    // `start`: an old regular file keeps the part of its start that equals
    // them and loses everything after it at once; any other file is opened
    // as for any new output. False when the file cannot be opened.
    bool open(const char* path, const char* start, size_t length);
    bool is_open() const { return fd_ >= 0; }

    void put(const char* bytes, size_t n);
    // A writer over the block, after what the block already holds; it hands
    // the block to the file when it fills. Give it back to record_done().
    // Only while the file is open.
    xml_out record_out() { return xml_out(block_, block_size, this, used_); }
    void record_done(const xml_out& out);

    // Writes what the block holds to the file.
    void flush();

    // A script about to be read from the file at `device` and `inode`: when
    // that is the log itself and nothing has gone to it yet, it is emptied,
    // so that the script reads what a log truncated when it was opened holds.
    void empty_if_same_file(dev_t device, ino_t inode);
    // Whether the file at `device` and `inode` is the log's.
    bool is_file(dev_t device, ino_t inode) const { return fd_ >= 0 && device == device_ && inode == inode_; }

    // Flushes and closes the file (runs inside one process).
    void close();

    // After this the block is written out at once whenever it is written to:
    // the process is ending.
    void write_through() { through_ = true; }

private:
    void drain(const char* bytes, size_t n) override;
    void write_out(const char* bytes, size_t n);

    int fd_ = -1;
    char* block_ = nullptr;
    size_t used_ = 0;
    bool through_ = false;
    bool written_ = false;  // something has gone to the file
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Writes the block of the log that is open (if any) to its file and writes
// through from then on. end_process calls it.
void flush_open_log();

// Makes the fatal signals (a crash in a module under test, SIGTERM from a CI
// time-out, SIGINT) write the block of the open log before the process ends
// as the signal ends it. For the program only: tools that run the code
// in-process keep their own handlers.
void flush_log_on_fatal_signals();
