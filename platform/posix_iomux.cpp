// The event loop: the queue of work, timers, work from other threads, and the
// epoll wait that lets the watchers of ready descriptors act.
#include "platform/posix_iomux.h"

#include <cerrno>
#include <chrono>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

PosixIoMux::PosixIoMux()
    : epoll_fd_(epoll_create1(EPOLL_CLOEXEC)), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!usable()) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_fd_;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &event);
}

PosixIoMux::~PosixIoMux() {
    if (wake_fd_ >= 0) close(wake_fd_);
    if (epoll_fd_ >= 0) close(epoll_fd_);
}

int64_t PosixIoMux::now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void PosixIoMux::Run() {
    running_ = true;
    terminated_ = false;
    while (!terminated_) serve_one(-1);
    running_ = false;
}

void PosixIoMux::Terminate() { terminated_ = true; }

void PosixIoMux::SetExec(UIoExec* exec, int32_t value) {
    post(exec, [exec, value] { exec->IoExec(value); });
}

void PosixIoMux::post(owner_tag owner, std::function<void()> work) { queue_.push_back({owner, std::move(work)}); }

void PosixIoMux::post_from_any_thread(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> hold(foreign_lock_);
        foreign_.push_back(std::move(work));
    }
    uint64_t one = 1;
    ssize_t written = write(wake_fd_, &one, sizeof one);
    (void)written;  // a full counter still wakes the loop
}

void PosixIoMux::cancel(owner_tag owner) {
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->owner == owner) it = queue_.erase(it);
        else ++it;
    }
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.owner == owner) it = timers_.erase(it);
        else ++it;
    }
}

uint64_t PosixIoMux::add_timer(owner_tag owner, uint32_t delay_ms, std::function<void()> work) {
    uint64_t id = next_timer_id_++;
    timers_[id] = timer{now_ms() + delay_ms, owner, std::move(work)};
    return id;
}

void PosixIoMux::cancel_timer(uint64_t id) { timers_.erase(id); }

bool PosixIoMux::watch(int fd, IoWatcher* watcher, bool read, bool write) {
    epoll_event event{};
    event.events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
    event.data.fd = fd;
    auto known = watchers_.find(fd);
    int op = known == watchers_.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (epoll_ctl(epoll_fd_, op, fd, &event) != 0) return false;
    watchers_[fd] = watcher;
    return true;
}

void PosixIoMux::unwatch(int fd) {
    if (watchers_.erase(fd) == 0) return;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

// Due timers join the queue in the order of their deadlines (ties: the order
// in which they were set).
void PosixIoMux::queue_due_timers() {
    if (timers_.empty()) return;
    int64_t now = now_ms();
    for (;;) {
        auto first = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due_ms <= now && (first == timers_.end() || it->second.due_ms < first->second.due_ms))
                first = it;
        }
        if (first == timers_.end()) return;
        queue_.push_back({first->second.owner, std::move(first->second.work)});
        timers_.erase(first);
    }
}

void PosixIoMux::take_foreign_work() {
    std::vector<std::function<void()>> arrived;
    {
        std::lock_guard<std::mutex> hold(foreign_lock_);
        arrived.swap(foreign_);
    }
    for (auto& work : arrived) queue_.push_back({nullptr, std::move(work)});
}

void PosixIoMux::poll_ready(int wait_ms) {
    if (!timers_.empty()) {
        int64_t next = INT64_MAX;
        for (const auto& t : timers_) next = t.second.due_ms < next ? t.second.due_ms : next;
        int64_t until = next - now_ms();
        if (until < 0) until = 0;
        if (wait_ms < 0 || until < wait_ms) wait_ms = until > INT32_MAX ? INT32_MAX : static_cast<int>(until);
    }
    epoll_event events[64];
    int n = epoll_wait(epoll_fd_, events, 64, wait_ms);
    for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == wake_fd_) {
            uint64_t count;
            ssize_t got = read(wake_fd_, &count, sizeof count);
            (void)got;
            continue;
        }
        // A watcher may have been removed by one acting before it in this round.
        auto known = watchers_.find(fd);
        if (known == watchers_.end()) continue;
        uint32_t e = events[i].events;
        known->second->IoReady(fd, io_readiness{(e & EPOLLIN) != 0, (e & EPOLLOUT) != 0, (e & EPOLLHUP) != 0,
                                                (e & EPOLLERR) != 0});
    }
}

bool PosixIoMux::serve_one(int wait_ms) {
    queue_due_timers();
    take_foreign_work();
    // Work that keeps queuing work must not keep the descriptors waiting.
    if (!queue_.empty() && ++served_without_poll_ >= 64) {
        served_without_poll_ = 0;
        poll_ready(0);
    }
    if (queue_.empty()) {
        served_without_poll_ = 0;
        poll_ready(wait_ms);
        queue_due_timers();
        take_foreign_work();
        if (queue_.empty()) return false;
    }
    // Taken off the queue before it runs: the work may queue more, or cancel
    // its owner's work (a socket deleted by the module it reports to).
    std::function<void()> work = std::move(queue_.front().work);
    queue_.pop_front();
    work();
    return true;
}
