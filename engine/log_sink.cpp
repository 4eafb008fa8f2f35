// log_sink: see log_sink.h. The block, its writes, keeping an old file's
// blocks when the log is opened, and the fatal-signal flush.
#include "engine/log_sink.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log that is open: the one end_process and the signal handler flush.
log_sink* open_sink = nullptr;

// The first `length` bytes of `start` that the file at `fd` also begins with.
size_t kept_prefix(int fd, off_t size, const char* start, size_t length) {
    char old[256];
    size_t want = length < sizeof old ? length : sizeof old;
    if (static_cast<off_t>(want) > size) want = static_cast<size_t>(size);
    ssize_t got = pread(fd, old, want, 0);
    size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    size_t same = 0;
    while (same < n && old[same] == start[same]) ++same;
    return same;
}

}  // namespace

bool log_sink::open(const char* path, const char* start, size_t length) {
    close();
    // An old regular file is opened as it is and cut right after the part of
    // its start that the new log repeats. Truncating it to nothing instead
    // makes some file systems (ext4) free every block at once and write the
    // new file out when it is closed. Reading is needed to compare that start.
    // Anything but a regular file (a device, a named pipe, whose reader an
    // open for reading and writing would wake) is opened as for any output.
    struct stat info;
    bool regular_or_new = stat(path, &info) != 0 ? errno == ENOENT : S_ISREG(info.st_mode);
    int fd = regular_or_new ? ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666) : -1;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        off_t keep = static_cast<off_t>(kept_prefix(fd, info.st_size, start, length));
        if (info.st_size != keep && ftruncate(fd, keep) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        if (fstat(fd, &info) != 0) info = {};
    }
    fd_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    block_ = new char[block_size];
    used_ = 0;
    through_ = false;
    written_ = false;
    open_sink = this;
    return true;
}

void log_sink::put(const char* bytes, size_t n) {
    if (fd_ < 0) return;
    while (n > 0) {
        size_t room = block_size - used_;
        size_t chunk = n < room ? n : room;
        std::memcpy(block_ + used_, bytes, chunk);
        used_ += chunk;
        bytes += chunk;
        n -= chunk;
        if (used_ == block_size) flush();
    }
    if (through_) flush();
}

void log_sink::record_done(const xml_out& out) {
    used_ = out.length();
    if (through_) flush();
}

void log_sink::flush() {
    if (fd_ < 0 || used_ == 0) return;
    drain(block_, used_);
}

// The block is empty again before the bytes go out: a signal that ends the
// process while they are written must not write them a second time.
void log_sink::drain(const char* bytes, size_t n) {
    used_ = 0;
    write_out(bytes, n);
}

void log_sink::write_out(const char* bytes, size_t n) {
    if (n > 0) written_ = true;
    while (n > 0) {
        ssize_t w = ::write(fd_, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;  // as before: a log that cannot be written is not a failure of the run
        bytes += w;
        n -= static_cast<size_t>(w);
    }
}

void log_sink::empty_if_same_file(dev_t device, ino_t inode) {
    if (fd_ < 0 || written_ || device != device_ || inode != inode_) return;
    // Should this fail, the script reads the start of the head that the file
    // kept, and the run ends as an unreadable script does.
    if (ftruncate(fd_, 0) != 0) return;
}

void log_sink::close() {
    if (fd_ < 0) return;
    flush();
    ::close(fd_);
    fd_ = -1;
    delete[] block_;
    block_ = nullptr;
    used_ = 0;
    if (open_sink == this) open_sink = nullptr;
}

void flush_open_log() {
    if (!open_sink) return;
    open_sink->flush();
    open_sink->write_through();
}

// ---------------------------------------------------------------------------
// Fatal signals

namespace {

const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM,
                             SIGINT,  SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU};
constexpr int fatal_count = sizeof fatal_signals / sizeof fatal_signals[0];
struct sigaction previous[fatal_count];

// A fault comes again when the handler returns: the instruction runs again.
bool raised_by_fault(int signal, const siginfo_t* info) {
    bool fault_signal = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    return fault_signal && info->si_code > 0;
}

// Writes the block, puts back what was there before and lets the signal end
// the process as it would have: by the previous handler, or, with the
// default action, when the faulting instruction runs again or the signal
// raised here is let through on return.
void on_fatal_signal(int signal, siginfo_t* info, void* context) {
    int saved_errno = errno;
    // flush() makes nothing but a write call: safe in a signal handler.
    if (log_sink* sink = open_sink) sink->flush();
    for (int i = 0; i < fatal_count; ++i) {
        if (fatal_signals[i] != signal) continue;
        sigaction(signal, &previous[i], nullptr);
        if (previous[i].sa_flags & SA_SIGINFO) {
            if (previous[i].sa_sigaction) previous[i].sa_sigaction(signal, info, context);
        } else if (previous[i].sa_handler != SIG_DFL && previous[i].sa_handler != SIG_IGN) {
            previous[i].sa_handler(signal);
        } else if (!raised_by_fault(signal, info)) {
            // Sent (or raised by abort): send it again for the default action,
            // which comes when the handler returns.
            raise(signal);
        }
        break;
    }
    errno = saved_errno;
}

}  // namespace

void flush_log_on_fatal_signals() {
    // Once: a second time would take the handler itself for the one before it.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // A stack overflow in a module under test is a SIGSEGV too: the handler
    // runs on a stack of its own.
    static char alternate_stack[1 << 16];
    stack_t stack = {};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    stack_t existing;
    if (sigaltstack(nullptr, &existing) == 0 && (existing.ss_flags & SS_DISABLE)) sigaltstack(&stack, nullptr);

    struct sigaction now = {};
    now.sa_sigaction = on_fatal_signal;
    now.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&now.sa_mask);
    for (int i = 0; i < fatal_count; ++i) {
        if (sigaction(fatal_signals[i], &now, &previous[i]) != 0) continue;
        // A signal the program was told to ignore stays ignored.
        if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN)
            sigaction(fatal_signals[i], &previous[i], nullptr);
    }
}
