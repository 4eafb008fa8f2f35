// Name lookup on a thread per request: the thread calls getaddrinfo, turns
// the first address into text and hands the answer to the event loop, which
// delivers it to the requester on the loop's own thread.
#include "platform/posix_dns.h"

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include "platform/platform_note.h"

// Runs each lookup on its own detached thread and posts the outcome to the loop, where the
// requester is called. The job carries what the thread needs, including a shared cell holding the
// service's address; the destructor nulls that cell, so a late answer is dropped. Successful
// answers are also remembered, to map an address back to its host name.
struct PosixDns::lookup {
    PosixIoMux* loop;
    std::shared_ptr<PosixDns*> service;
    std::string host;
    UDns* user;
};

// Jobs and posted answers keep the cell alive after the service is gone. They test it without a
// lock, so destruction belongs on the loop's thread.
PosixDns::~PosixDns() { *self_ = nullptr; }

bool PosixDns::GetHostByName(const char* host, UDns* user) {
    lookup* job = new lookup{&loop_, self_, host ? host : "", user};
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int error = pthread_create(&thread, &attributes, &PosixDns::resolve, job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // No thread for the lookup: it fails, and says why, from the loop all the same.
        std::string why = std::string("no thread for the lookup: ") + std::strerror(error);
        std::shared_ptr<PosixDns*> service = self_;
        std::string name = job->host;
        delete job;
        loop_.post(this, [service, name, why, user] {
            if (*service) (*service)->answer(name, "", false, why, user);
        });
    }
    return true;
}

void* PosixDns::resolve(void* argument) {
    std::unique_ptr<lookup> job(static_cast<lookup*>(argument));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    // An empty host, which a null argument also becomes, fails as EAI_NONAME without calling
    // getaddrinfo.
    int error = job->host.empty() ? EAI_NONAME : getaddrinfo(job->host.c_str(), nullptr, &hints, &results);
    std::string address, failure;
    bool ipv6 = false;
    if (error != 0) {
        failure = error == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(error);
    } else {
        // The first entry that converts to text wins: with IPv6 listed before IPv4, the IPv6
        // address is taken and ipv6 is true.
        for (addrinfo* r = results; r && address.empty(); r = r->ai_next) {
            char text[INET6_ADDRSTRLEN];
            const void* raw = nullptr;
            if (r->ai_family == AF_INET) raw = &reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr;
            else if (r->ai_family == AF_INET6) raw = &reinterpret_cast<sockaddr_in6*>(r->ai_addr)->sin6_addr;
            if (raw && inet_ntop(r->ai_family, raw, text, sizeof text)) {
                address = text;
                ipv6 = r->ai_family == AF_INET6;
            }
        }
        freeaddrinfo(results);
        if (address.empty()) failure = "no IPv4 or IPv6 address";
    }
    // The closure gets copies because the job is freed when this function returns, perhaps before
    // the loop runs the answer.
    std::shared_ptr<PosixDns*> service = job->service;
    std::string host = job->host;
    UDns* user = job->user;
    job->loop->post_from_any_thread([service, host, address, ipv6, failure, user] {
        if (*service) (*service)->answer(host, address, ipv6, failure, user);
    });
    return nullptr;
}

void PosixDns::answer(const std::string& host, const std::string& address, bool ipv6, const std::string& failure,
                      UDns* user) {
    if (address.empty()) {
        platform_note(platform_note_kind::failure, "the lookup of \"%s\" failed: %s", host.c_str(), failure.c_str());
        user->DnsGetHostByNameResult(nullptr, false);
        return;
    }
    // Recorded before the callback, so the user can already call host_for_address from within it.
    answers_.emplace_back(host, address);
    user->DnsGetHostByNameResult(address.c_str(), ipv6);
}

std::string PosixDns::host_for_address(const char* address) const {
    // Searches from the newest answer: if two hosts resolved to the same address, the later one is
    // returned.
    for (auto it = answers_.rbegin(); it != answers_.rend(); ++it) {
        if (it->second == address) return it->first;
    }
    return std::string();
}
