#pragma once

// Maps a request path to the demo site's answer: which resource it names, whether a fault rule
// hits it, and the body to send.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_text.h"
#include "core/site_profile.h"
#include "tools/demo-site/catalogue.h"
#include "tools/demo-site/cover_renderer.h"
#include "tools/demo-site/faults.h"
#include "tools/demo-site/page_renderer.h"
#include "tools/demo-site/program_signer.h"

namespace lumora::demo {

// What the tests and the command line may change while the site runs.
struct SiteSettings {
    std::vector<FaultRule> faults;
    std::string updateVersion;
    ByteData updaterExecutable;
    ByteData batchExecutable;
    // When set (UTF-8), the executables are the program files in it instead of the two above.
    std::string programDirectory;
    SigningKey signingKey;   // signs the programs
    SigningKey strangerKey;  // signs them when a stranger's signature is asked for
    ServedSignature signature = ServedSignature::good;
    int latencyMs = 0;  // the pause before every answer
    int rttMs = 0;      // a round trip: once more before the first answer of a new connection
    // Every archive made at this size when above 0 (a novel's text as long as it takes).
    int archiveBytes = 0;
};

struct Reply {
    int status = 200;
    std::string contentType = "text/html";
    ByteData body;
    std::optional<FaultRule> delivery;  // a truncate, slow or endless rule for sending the body
    int retryAfterSeconds = -1;         // sent as Retry-After when 0 or more
    bool reset = false;                 // no answer: the connection is reset
    // The version of the body (an archive's), sent as ETag and Last-Modified; a request that
    // names it gets 304 and no body. Empty for bodies without one.
    std::string etag;
    std::string lastModified;
};

class SiteRouter {
public:
    SiteRouter(const SiteProfile& profile, const Catalogue& catalogue, CoverRenderer& covers);

    // firstRequest: whether this is the first request of the path since the faults were set;
    // the faults that hit only a path's first request pass over the others.
    Reply route(const std::string& path, const SiteSettings& settings,
                bool firstRequest = true) const;

private:
    struct ListingRoute {
        std::string pathPrefix;  // e.g. /wanben/xh/tuijian; the page number and .html follow
        CategoryKind kind;
        int index;
    };

    Reply listing(const ListingRoute& route, int page, const SiteSettings& settings,
                  bool firstRequest) const;
    Reply novelResource(Resource resource, const NovelEntry& novel, const SiteSettings& settings,
                        bool firstRequest) const;
    std::optional<Reply> updateDocument(const std::string& path,
                                        const SiteSettings& settings) const;
    // The document that names an executable's URL, and the executable itself.
    Reply programUrl(const char* filePath, const char* windowsName,
                     const SiteSettings& settings) const;
    Reply programFile(const char* windowsName, const ByteData& setBytes,
                      const SiteSettings& settings) const;
    // The signature served beside the executable.
    Reply programSignature(const char* windowsName, const ByteData& setBytes,
                           const SiteSettings& settings) const;

    // Archives of a set size are made once and served for every novel: making hundreds of
    // megabytes of text for each request would be what a benchmark measures.
    std::shared_ptr<const ByteData> sizedArchive(const NovelEntry& novel, int bytes) const;

    SiteProfile profile_;
    const Catalogue& catalogue_;
    mutable std::mutex sizedMutex_;
    mutable std::shared_ptr<const ByteData> sized_;
    mutable int sizedBytes_ = 0;
    CoverRenderer& covers_;
    PageRenderer pages_;
    std::vector<ListingRoute> listingRoutes_;
};

}  // namespace lumora::demo
