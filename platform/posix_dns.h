// PosixDns: name lookup through getaddrinfo. Each lookup runs on a thread of
// its own, so the event loop never blocks on a resolver; its answer is handed
// to the loop and reaches the requester from there: the first address the
// system offers, as numeric text, with isIPv6 telling its family, or no
// address when the lookup failed (the reason is noted). The event loop must
// outlive every lookup it was asked for.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/dns.h"
#include "platform/posix_iomux.h"

class PosixDns : public IDns {
public:
    explicit PosixDns(PosixIoMux& loop) : loop_(loop) {}
    PosixDns(const PosixDns&) = delete;
    PosixDns& operator=(const PosixDns&) = delete;
    ~PosixDns() override;

    bool GetHostByName(const char* host, UDns* user) override;

    // The host name whose lookup last answered with `address`; empty when no
    // lookup did (the TLS name check).
    std::string host_for_address(const char* address) const;

private:
    struct lookup;
    static void* resolve(void* job);
    void answer(const std::string& host, const std::string& address, bool ipv6, const std::string& failure, UDns* user);

    PosixIoMux& loop_;
    // Answers so far: host name and address, newest last.
    std::vector<std::pair<std::string, std::string>> answers_;
    // Cleared when the lookup service goes: an answer that comes later is dropped.
    std::shared_ptr<PosixDns*> self_ = std::make_shared<PosixDns*>(this);
};
