#pragma once

// Several GETs at once, for a caller that keeps a few transfers in flight while it uses their
// answers in an order of its own. Each transfer sends the request httpFetch sends, under the
// same rules, and ends with the answer httpFetch would give. The transfers run on one worker
// thread of the object; nothing here throws.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "core/byte_text.h"
#include "platform/http.h"

namespace lumora {

class HttpTransfers {
    struct Shared;  // what the callers and the worker share

public:
    using Id = std::uint64_t;  // never 0

    // At most maxInFlight transfers run at once (one when less is asked); the others wait and
    // start in the order they were started, so with one the transfers run strictly one after
    // another. Connections are kept and reused, at most maxInFlight to one host; over https
    // with HTTP/2 the transfers to a host share one connection.
    explicit HttpTransfers(int maxInFlight, const HttpLimits& limits = defaultHttpLimits());
    // Cancels what is still waiting or running and returns once the worker has ended.
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Queues a GET of url; it begins as soon as fewer than maxInFlight are running. The kind
    // chooses the body's cap and time bound; the extras where the body goes and what it is
    // compared with.
    Id start(const ByteText& url, BodyKind kind = BodyKind::page, const RequestExtras& extras = {});
    // Gives up a transfer whose answer is no longer wanted: one still waiting never starts, one
    // running ends unheard. Its id then has nothing to give.
    void drop(Id id);
    // Whether take(id) returns at once: the transfer has ended, or the id has nothing to give.
    bool finished(Id id) const;
    // Waits until the transfer has ended and hands over its answer, once: a second take of an id,
    // and the take of an id this object never gave, return an empty response at once.
    HttpResponse take(Id id);

    // Calls a function on the worker thread whenever transfers have ended (their answers are
    // ready to take), for as long as the object lives. The function must be quick and must not
    // create or drop a listener of the same transfers. It must go before the transfers do.
    class [[nodiscard]] Listener {
    public:
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

    private:
        friend class HttpTransfers;
        Listener(Shared* shared, std::uint64_t key) : shared_(shared), key_(key) {}

        Shared* shared_;
        std::uint64_t key_;
    };
    // Lets a loop that waits on another thread's events wake up when an answer is ready. When
    // the listener has gone the function is not running and is never called again.
    Listener onFinished(std::function<void()> callback);

private:
    std::unique_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace lumora
