#include "platform/http_transfers.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/curl_request.h"

namespace lumora {

using Clock = std::chrono::steady_clock;

struct HttpTransfers::Shared {
    Shared(int maxInFlight, const HttpLimits& limits)
        : maxInFlight(static_cast<std::size_t>(std::max(1, maxInFlight))), limits(limits) {}
    ~Shared() {
        if (multi) {
            curl_multi_cleanup(multi);
        }
    }

    // The worker's loop: starts waiting transfers while there is room, drives curl, hands over
    // what ended, and sleeps until the sockets, curl's timers or a caller wake it.
    void run();
    // Stores the answer for take and wakes the callers waiting in it.
    void answer(Id id, HttpResponse response);
    // Ends every transfer that has no answer yet with an empty one, so no take waits forever.
    void answerAllEmpty();
    void notifyListeners();

    const std::size_t maxInFlight;
    const HttpLimits limits;
    CURLM* multi = nullptr;  // used by the worker only, but for curl_multi_wakeup

    mutable std::mutex mutex;
    std::condition_variable answered;
    struct Waiting {
        Id id;
        ByteText url;
        BodyKind kind;
        RequestExtras extras;
    };
    std::deque<Waiting> waiting;
    // Every transfer started and not yet taken; its answer once it has ended.
    std::map<Id, std::optional<HttpResponse>> answers;
    Id lastId = 0;
    bool stopping = false;
    // Transfers that failed transiently and wait for their next try; used by the worker only.
    struct Retry {
        Clock::time_point due;
        Id id;
        ByteText url;
        BodyKind kind;
        RequestExtras extras;
        int tries;  // requests made so far
    };
    std::vector<Retry> retries;
    Clock::time_point nextStart{};  // the pause before every request ends here
    bool workerGone = false;        // no worker: a transfer started now ends at once, empty

    // Held while the listeners run, so a listener that goes is neither running nor called again.
    std::mutex listenersMutex;
    std::map<std::uint64_t, std::function<void()>> listeners;
    std::uint64_t lastListener = 0;
};

namespace {

struct Running {
    HttpTransfers::Id id;
    ByteText url;
    BodyKind kind;
    RequestExtras extras;
    int tries;  // requests made, this one included
    std::unique_ptr<CurlRequest> request;
};

struct Starting {
    HttpTransfers::Id id;
    ByteText url;
    BodyKind kind;
    RequestExtras extras;
    int tries;  // requests made before
};

}  // namespace

void HttpTransfers::Shared::answer(Id id, HttpResponse response) {
    {
        std::lock_guard lock(mutex);
        const auto entry = answers.find(id);
        if (entry != answers.end()) {
            entry->second = std::move(response);
        }
    }
    answered.notify_all();
}

void HttpTransfers::Shared::answerAllEmpty() {
    {
        std::lock_guard lock(mutex);
        waiting.clear();
        for (auto& [id, response] : answers) {
            if (!response) {
                response.emplace();
            }
        }
    }
    answered.notify_all();
}

void HttpTransfers::Shared::notifyListeners() {
    std::lock_guard lock(listenersMutex);
    for (const auto& [key, listener] : listeners) {
        try {
            listener();
        } catch (...) {
            // A listener only wakes its waiter; one that fails must not end the worker.
        }
    }
}

void HttpTransfers::Shared::run() {
    // Keyed by the easy handle that curl names when a transfer ends.
    std::map<CURL*, Running> running;
    try {
        for (;;) {
            std::vector<Starting> starting;
            const auto now = Clock::now();
            // A transfer due for its next try goes before those that never ran, and no request
            // starts before the pause after the previous one has passed.
            const auto hasRoom = [&] {
                return running.size() + starting.size() < maxInFlight && now >= nextStart;
            };
            const auto begun = [&] {
                if (limits.pauseMs > 0)
                    nextStart = now + std::chrono::milliseconds(limits.pauseMs);
            };
            for (auto retry = retries.begin(); retry != retries.end() && hasRoom();) {
                if (retry->due <= now) {
                    starting.push_back({retry->id, std::move(retry->url), retry->kind,
                                        std::move(retry->extras), retry->tries});
                    retry = retries.erase(retry);
                    begun();
                } else {
                    ++retry;
                }
            }
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    break;
                }
                while (hasRoom() && !waiting.empty()) {
                    Waiting& next = waiting.front();
                    starting.push_back(
                        {next.id, std::move(next.url), next.kind, std::move(next.extras), 0});
                    waiting.pop_front();
                    begun();
                }
            }
            bool ended = false;
            // curl opens the connections in the order the handles were added.
            for (auto& [id, url, kind, extras, tries] : starting) {
                auto request = std::make_unique<CurlRequest>(url, limits, kind, extras);
                CURL* handle = request->handle();
                if (!handle) {
                    answer(id, {});
                    ended = true;
                    continue;
                }
                running.emplace(handle, Running{id, std::move(url), kind, std::move(extras),
                                                tries + 1, std::move(request)});
                if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
                    running.erase(handle);
                    answer(id, {});
                    ended = true;
                }
            }
            int active = 0;
            bool freed = false;
            curl_multi_perform(multi, &active);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                // The message goes with its handle, so its result is read first.
                CURL* handle = message->easy_handle;
                const CURLcode result = message->data.result;
                curl_multi_remove_handle(multi, handle);
                const auto entry = running.find(handle);
                if (entry != running.end()) {
                    Running& transfer = entry->second;
                    HttpResponse response = transfer.request->finish(result);
                    response.tries = transfer.tries;
                    if (worthAnotherTry(response, limits)) {
                        const auto pause = std::chrono::milliseconds(
                            retryPauseMs(limits, transfer.tries, response.retryAfterMs));
                        retries.push_back({Clock::now() + pause, transfer.id,
                                           std::move(transfer.url), transfer.kind,
                                           std::move(transfer.extras), transfer.tries});
                    } else {
                        answer(transfer.id, std::move(response));
                        ended = true;
                    }
                    running.erase(entry);
                    freed = true;
                }
            }
            if (ended)
                notifyListeners();
            if (ended || freed) {
                // Room has come free: the next waiting transfer begins before any sleep.
                continue;
            }
            // curl shortens the wait to its own next timeout (connect and low-speed limits); a
            // try that falls due or the end of the pause between requests ends it too.
            auto wake = Clock::now() + std::chrono::seconds(1);
            for (const Retry& retry : retries)
                wake = std::min(wake, retry.due);
            if (nextStart > Clock::now())
                wake = std::min(wake, nextStart);
            const auto waitMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
            curl_multi_poll(multi, nullptr, 0,
                            static_cast<int>(std::clamp<long long>(waitMs, 0, 1000)), nullptr);
        }
    } catch (...) {
        // Only allocation fails here. The transfers end empty rather than leave a take waiting,
        // and those started later end so at once.
        std::lock_guard lock(mutex);
        workerGone = true;
    }
    for (auto& [handle, transfer] : running) {
        curl_multi_remove_handle(multi, handle);
    }
    running.clear();
    retries.clear();
    answerAllEmpty();
    notifyListeners();
}

HttpTransfers::HttpTransfers(int maxInFlight, const HttpLimits& limits) {
    try {
        shared_ = std::make_unique<Shared>(maxInFlight, limits);
        shared_->multi = curlReady() ? curl_multi_init() : nullptr;
        if (!shared_->multi) {
            shared_->workerGone = true;
            return;
        }
        // Connections stay open for the next request to their host; over HTTP/2 the transfers
        // share one. No more connections to a host than transfers in flight, and no more kept
        // open than the hosts of a site need.
        curl_multi_setopt(shared_->multi, CURLMOPT_PIPELINING,
                          static_cast<long>(CURLPIPE_MULTIPLEX));
        curl_multi_setopt(shared_->multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(shared_->maxInFlight));
        curl_multi_setopt(shared_->multi, CURLMOPT_MAXCONNECTS,
                          static_cast<long>(shared_->maxInFlight * 5));
        worker_ = std::thread([shared = shared_.get()] { shared->run(); });
    } catch (...) {
        if (shared_) {
            shared_->workerGone = true;
        }
    }
}

HttpTransfers::~HttpTransfers() {
    if (!shared_) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    if (shared_->multi) {
        curl_multi_wakeup(shared_->multi);
    }
    if (worker_.joinable()) {
        worker_.join();
    }
}

HttpTransfers::Id HttpTransfers::start(const ByteText& url, BodyKind kind,
                                       const RequestExtras& extras) {
    if (!shared_) {
        return 1;  // an id without a transfer: its take is empty at once
    }
    Id id = 0;
    {
        std::lock_guard lock(shared_->mutex);
        id = ++shared_->lastId;
        if (shared_->workerGone) {
            return id;
        }
        try {
            shared_->answers.emplace(id, std::nullopt);
            shared_->waiting.push_back({id, url, kind, extras});
        } catch (...) {
            shared_->answers.erase(id);
            return id;
        }
    }
    curl_multi_wakeup(shared_->multi);
    return id;
}

void HttpTransfers::drop(Id id) {
    if (!shared_) {
        return;
    }
    std::lock_guard lock(shared_->mutex);
    auto& waiting = shared_->waiting;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [id](const Shared::Waiting& w) { return w.id == id; }),
                  waiting.end());
    // A transfer running now ends as it would, and its answer finds no taker.
    shared_->answers.erase(id);
}

bool HttpTransfers::finished(Id id) const {
    if (!shared_) {
        return true;
    }
    std::lock_guard lock(shared_->mutex);
    const auto entry = shared_->answers.find(id);
    return entry == shared_->answers.end() || entry->second.has_value();
}

HttpResponse HttpTransfers::take(Id id) {
    if (!shared_) {
        return {};
    }
    std::unique_lock lock(shared_->mutex);
    auto& answers = shared_->answers;
    shared_->answered.wait(lock, [&] {
        const auto entry = answers.find(id);
        return entry == answers.end() || entry->second.has_value();
    });
    const auto entry = answers.find(id);
    if (entry == answers.end()) {
        return {};
    }
    HttpResponse response = std::move(*entry->second);
    answers.erase(entry);
    return response;
}

HttpTransfers::Listener HttpTransfers::onFinished(std::function<void()> callback) {
    if (!shared_ || !callback) {
        return Listener(nullptr, 0);
    }
    std::lock_guard lock(shared_->listenersMutex);
    const std::uint64_t key = ++shared_->lastListener;
    try {
        shared_->listeners.emplace(key, std::move(callback));
    } catch (...) {
        return Listener(nullptr, 0);
    }
    return Listener(shared_.get(), key);
}

HttpTransfers::Listener::~Listener() {
    if (shared_) {
        std::lock_guard lock(shared_->listenersMutex);
        shared_->listeners.erase(key_);
    }
}

}  // namespace lumora
