// What a stalling or trickling server costs one archive under the default limits: a body that
// stops after its first kilobyte, and one that never ends at about 1.5 kB/s (above the floor).
//
//   stall_bench [RULE...]     (demo site fault rules for the archive; defaults below)

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/http.h"
#include "tools/demo-site/demo_site.h"

int main(int argc, char** argv) {
    using namespace lumora;
    demo::DemoSite site;
    if (site.start(0) < 0)
        return 1;
    const ByteText url = site.profile().archiveUrl(site.catalogue().novels()[3].stem);
    std::vector<std::string> rules{"archive:slow,chunk=1024,delay=3600000",
                                   "archive:endless-slow,chunk=1500,delay=1000"};
    if (argc > 1)
        rules.assign(argv + 1, argv + argc);
    for (const std::string& rule : rules) {
        site.setFaults({*demo::parseFaultRule(rule)});
        const auto started = std::chrono::steady_clock::now();
        const HttpResponse response = httpFetch(url, defaultHttpLimits(), BodyKind::archive);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%s: %.1f s, %d requests, %zu bytes, timed out %d\n", rule.c_str(), seconds,
                    response.tries, response.body.size(), response.timedOut ? 1 : 0);
        std::fflush(stdout);
    }
    // The server's workers still send the endless body to a client that has gone; stop it now.
    site.stop();
    return 0;
}
