// PosixIoMux: the real I/O multiplexer, an event loop on Linux epoll. It
// serves one piece of work at a time, strictly in the order in which the work
// was queued: SetExec requests, the completions that sockets and lookups
// queue, and timers that have become due. Readiness of a descriptor is handled
// inside the loop by that descriptor's watcher, which does the I/O and queues
// completions; module code never runs from a readiness handler, only from
// queued work, so no answer ever reaches a module inside the call that asked.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "interfaces/iomux.h"

// What a watched descriptor is told when epoll reports it.
struct io_readiness {
    bool readable;
    bool writable;
    bool hung_up;  // both directions are closed (EPOLLHUP)
    bool failed;   // an error is pending on the descriptor (EPOLLERR)
};

class IoWatcher {
public:
    virtual void IoReady(int fd, io_readiness readiness) = 0;

protected:
    ~IoWatcher() = default;
};

class PosixIoMux : public IIoMux {
public:
    // Work and timers are tagged with their owner, so that an owner that goes
    // away can take back what it queued.
    using owner_tag = const void*;

    PosixIoMux();
    PosixIoMux(const PosixIoMux&) = delete;
    PosixIoMux& operator=(const PosixIoMux&) = delete;
    ~PosixIoMux() override;

    // False when the epoll or wake-up descriptor could not be made.
    bool usable() const { return epoll_fd_ >= 0 && wake_fd_ >= 0; }

    // IIoMux. Run serves work until Terminate is called from inside it.
    void Run() override;
    void Terminate() override;
    bool Running() override { return running_; }
    void SetExec(UIoExec* exec, int32_t value) override;
    // Descriptor readiness goes through watch() with a typed watcher; these
    // untyped forms are used by no module and do nothing, and the loop runs on
    // one thread, so there is nothing for Lock and Unlock to guard.
    void SetRead(int, void*, int) override {}
    void ClearRead(int) override {}
    void SetWrite(int) override {}
    void ClearWrite(int) override {}
    void Lock() override {}
    void Unlock() override {}

    // Queues work behind everything queued before it.
    void post(owner_tag owner, std::function<void()> work);
    // The same from any thread: the work joins the queue when the loop next
    // looks (it is woken for it).
    void post_from_any_thread(std::function<void()> work);
    // Drops the queued work and the timers of `owner`.
    void cancel(owner_tag owner);

    // Queues `work` once `delay_ms` milliseconds have passed; returns its id.
    uint64_t add_timer(owner_tag owner, uint32_t delay_ms, std::function<void()> work);
    void cancel_timer(uint64_t id);

    // Reports readiness of `fd` to `watcher` for the directions asked for;
    // errors and hang-ups are always reported. A second call changes them.
    bool watch(int fd, IoWatcher* watcher, bool read, bool write);
    void unwatch(int fd);

    // Serves the oldest queued work. When none is queued, waits up to
    // `wait_ms` milliseconds (negative: without limit) for readiness or a
    // timer, and serves the first work that this queued. True when work ran.
    bool serve_one(int wait_ms);

    // Milliseconds of a steady clock, for deadlines.
    static int64_t now_ms();

private:
    struct queued_work {
        owner_tag owner;
        std::function<void()> work;
    };
    struct timer {
        int64_t due_ms;
        owner_tag owner;
        std::function<void()> work;
    };

    void queue_due_timers();
    void take_foreign_work();
    // Waits for readiness up to `wait_ms` (or the next timer) and lets the
    // watchers act.
    void poll_ready(int wait_ms);

    int epoll_fd_;
    int wake_fd_;
    bool running_ = false;
    bool terminated_ = false;
    uint32_t served_without_poll_ = 0;
    std::deque<queued_work> queue_;
    std::map<uint64_t, timer> timers_;  // by id, which grows with every timer
    uint64_t next_timer_id_ = 1;
    std::unordered_map<int, IoWatcher*> watchers_;
    std::mutex foreign_lock_;
    std::vector<std::function<void()>> foreign_;
};
