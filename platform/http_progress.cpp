#include "platform/http_progress.h"

#include <chrono>
#include <thread>

#include "platform/curl_request.h"

namespace lumora {
namespace {

// curl's transfer-info callback; a non-zero answer would abort the transfer, so it is always 0.
int reportProgress(void* observer, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                   curl_off_t) {
    try {
        // curl knows no length as 0; a body that is announced as empty has nothing to show.
        const TransferProgress progress{
            static_cast<std::int64_t>(downloaded),
            downloadTotal > 0 ? static_cast<std::int64_t>(downloadTotal) : std::int64_t{-1}};
        (*static_cast<const ProgressObserver*>(observer))(progress);
    } catch (...) {
        // The observer only shows progress; the transfer goes on without it.
    }
    return 0;
}

void sleepMs(long ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

HttpResponse httpFetchObserved(const ByteText& url, const ProgressObserver& observe,
                               const HttpLimits& limits, BodyKind kind,
                               const RequestExtras& extras) {
    try {
        for (int tries = 1;; ++tries) {
            sleepMs(limits.pauseMs);
            CurlRequest request(url, limits, kind, extras);
            if (!request.handle())
                return {};
            if (observe) {
                curl_easy_setopt(request.handle(), CURLOPT_XFERINFOFUNCTION, reportProgress);
                curl_easy_setopt(request.handle(), CURLOPT_XFERINFODATA, &observe);
                curl_easy_setopt(request.handle(), CURLOPT_NOPROGRESS, 0L);
            }
            HttpResponse response = request.finish(curl_easy_perform(request.handle()));
            response.tries = tries;
            if (!worthAnotherTry(response, limits))
                return response;
            sleepMs(retryPauseMs(limits, tries, response.retryAfterMs));
        }
    } catch (...) {
        // Only allocation can fail here, before anything was received.
        return {};
    }
}

}  // namespace lumora
