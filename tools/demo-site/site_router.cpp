/*
 * Turns a request path into a Reply: the home page, then each category's listing pages, then a
 * novel's text page, cover and archive, then the update documents, and 404 for anything else. The
 * constructor derives the listing routes once from the profile, and route tries the kinds of path
 * in that order. Each resource handler looks up the fault rule for its resource and selector
 * before making a body, and withDelivery then lets that rule replace the reply or ride along with
 * it. Archives of a set size are cached in members guarded by a mutex, because route is const and
 * shares them across calls.
 */
#include "tools/demo-site/site_router.h"

#include <string_view>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "tools/demo-site/archive_bytes.h"
#include "tools/demo-site/demo_site.h"
#include "tools/demo-site/program_files.h"

namespace lumora::demo {

namespace {

// A text page is the stem followed directly by "txt.html", so "/txt/abc123txt.html" yields the
// stem "abc123".
constexpr std::string_view kTextPrefix = "/txt/";
constexpr std::string_view kTextSuffix = "txt.html";
constexpr std::string_view kNovelPrefix = "/book/";
constexpr std::string_view kHtmlSuffix = ".html";
constexpr std::string_view kCoverPrefix = "/dianzishu/UploadPic/";
constexpr std::string_view kArchivePrefix = "/down/2011/";
constexpr std::string_view kArchiveSuffix = ".rar";

// The text between prefix and suffix when path has both; nothing otherwise.
std::optional<std::string_view> between(std::string_view path, std::string_view prefix,
                                        std::string_view suffix) {
    // The length check stops prefix and suffix from overlapping: "/a/" with prefix "/a/" and
    // suffix "/" starts and ends right but has 3 bytes, fewer than 4, so it is refused.
    if (path.size() < prefix.size() + suffix.size() || !path.starts_with(prefix) ||
        !path.ends_with(suffix)) {
        return std::nullopt;
    }
    // With an empty suffix this is everything after the prefix.
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

// 1 to 9 decimal digits, so that the number fits an int.
std::optional<int> pageNumber(std::string_view digits) {
    // Nine digits reach at most 999999999, below the int limit of 2147483647, so the sum cannot
    // overflow. Leading zeros pass: "007" gives 7.
    if (digits.empty() || digits.size() > 9)
        return std::nullopt;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

Reply answer(const char* contentType, ByteData body, int status = 200) {
    Reply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = std::move(body);
    return reply;
}

Reply errorReply(int status) {
    return answer("text/html", PageRenderer::errorPage(status), status);
}

// The rule that hits a request: a first-request rule only hits the first.
const FaultRule* faultFor(const std::vector<FaultRule>& rules, Resource resource, int selector,
                          bool firstRequest) {
    // A first-request-only rule makes every later request of the path get the normal answer.
    const FaultRule* fault = findFault(rules, resource, selector);
    if (fault && firstRequestOnly(fault->kind) && !firstRequest)
        return nullptr;
    return fault;
}

// Truncating and slowing happen while sending; an error status replaces the body, and so do a
// busy server's 503 and a reset.
Reply withDelivery(Reply reply, const FaultRule* fault) {
    if (!fault)
        return reply;
    // The error kinds build a fresh error page and drop the body passed in. The sending kinds keep
    // the body and attach the rule as delivery. Every other kind is handled by the caller before
    // this point, so its reply passes through unchanged.
    switch (fault->kind) {
        case FaultKind::errorStatus:
            return errorReply(fault->status);
        case FaultKind::busy: {
            Reply busy = errorReply(503);
            busy.retryAfterSeconds = fault->retryAfterSeconds;
            return busy;
        }
        case FaultKind::reset: {
            // The 503 page is made even though reset marks that no answer is sent at all.
            Reply reset = errorReply(503);
            reset.reset = true;
            return reset;
        }
        case FaultKind::truncate:
        case FaultKind::slow:
        case FaultKind::endless:
        case FaultKind::endlessSlow:
            reply.delivery = *fault;
            return reply;
        default:
            return reply;
    }
}

}  // namespace

SiteRouter::SiteRouter(const SiteProfile& profile, const Catalogue& catalogue,
                       CoverRenderer& covers)
    : profile_(profile), catalogue_(catalogue), covers_(covers), pages_(profile_, catalogue) {
    // Each listing prefix is the catalogue base followed by a path, so cutting baseLength bytes
    // leaves a path such as /wanben/xh/tuijian. Finished categories are pushed before ongoing
    // ones, and route tries them in that order.
    const size_t baseLength = profile_.catalogueBase().str().size();
    for (CategoryKind kind : {CategoryKind::finished, CategoryKind::ongoing}) {
        const auto& categories = profile_.categories(kind);
        for (int index = 0; index < static_cast<int>(categories.size()); ++index) {
            listingRoutes_.push_back(
                {categories[static_cast<size_t>(index)].listingPrefix.str().substr(baseLength),
                 kind, index});
        }
    }
}

Reply SiteRouter::route(const std::string& path, const SiteSettings& settings,
                        bool firstRequest) const {
    if (path == "/" || path == "/index.html")
        return answer("text/html", pages_.homePage());
    // "/wanben/xh/tuijian12.html" gives page 12. A prefix match whose rest is not all digits falls
    // through to the later rules instead of returning 404.
    for (const ListingRoute& route : listingRoutes_) {
        if (const auto digits = between(path, route.pathPrefix, kHtmlSuffix)) {
            if (const auto page = pageNumber(*digits))
                return listing(route, *page, settings, firstRequest);
        }
    }
    // The novel's own page and its text page show the same.
    for (const auto& [prefix, suffix] :
         {std::pair(kTextPrefix, kTextSuffix), std::pair(kNovelPrefix, kHtmlSuffix)}) {
        // Both forms resolve to Resource::textPage, so a text-page fault hits either path.
        if (const auto stem = between(path, prefix, suffix)) {
            if (const NovelEntry* novel = catalogue_.findByStem(*stem)) {
                return novelResource(Resource::textPage, *novel, settings, firstRequest);
            }
        }
    }
    if (const auto coverPath = between(path, kCoverPrefix, "")) {
        if (const NovelEntry* novel = catalogue_.findByCoverPath(*coverPath)) {
            return novelResource(Resource::cover, *novel, settings, firstRequest);
        }
    }
    if (const auto stem = between(path, kArchivePrefix, kArchiveSuffix)) {
        if (const NovelEntry* novel = catalogue_.findByStem(*stem)) {
            return novelResource(Resource::archive, *novel, settings, firstRequest);
        }
    }
    // Tried last, after every novel lookup has failed; a nullopt means no update path matched
    // either.
    if (auto document = updateDocument(path, settings))
        return std::move(*document);
    return errorReply(404);
}

Reply SiteRouter::listing(const ListingRoute& route, int page, const SiteSettings& settings,
                          bool firstRequest) const {
    const CategoryListing& category = catalogue_.category(route.kind, route.index);
    // For listings the page number is the rule's selector; for a novel's resources it is the
    // novel's ordinal.
    const FaultRule* fault = faultFor(settings.faults, Resource::listing, page, firstRequest);
    // A short page is returned directly, without withDelivery, so no other handling is applied to
    // it.
    if (fault && fault->kind == FaultKind::shortPage) {
        return answer("text/html", pages_.emptyListingPage(category, page));
    }
    ByteText damaged;
    if (fault && fault->kind == FaultKind::missingMarker) {
        // The marker text named by the rule, encoded as GBK, goes to listingPage as damaged;
        // damaged stays empty when there is no such rule.
        damaged = profile_.marker(gbk(fault->marker));
    }
    return withDelivery(answer("text/html", pages_.listingPage(category, page, damaged)), fault);
}

Reply SiteRouter::novelResource(Resource resource, const NovelEntry& novel,
                                const SiteSettings& settings, bool firstRequest) const {
    const FaultRule* fault = faultFor(settings.faults, resource, novel.ordinal, firstRequest);
    // An error page replaces the body, so the body is not even made.
    if (fault && (fault->kind == FaultKind::errorStatus || firstRequestOnly(fault->kind)))
        return withDelivery(Reply(), fault);
    switch (resource) {
        case Resource::cover:
            return withDelivery(answer("image/jpeg", covers_.cover(novel, catalogue_.seed())),
                                fault);
        case Resource::archive: {
            // A copy, so that the size set in the settings never changes the catalogue's entry.
            NovelEntry sized = novel;
            if (settings.archiveBytes > 0)
                sized.archiveSize = settings.archiveBytes;
            // These two faults answer at once with bodies derived from sized, skipping
            // withDelivery and the version headers.
            if (fault && fault->kind == FaultKind::cutArchive)
                return answer("application/x-rar-compressed",
                              cutArchiveBytes(sized, catalogue_.seed()));
            if (fault && fault->kind == FaultKind::htmlArchive)
                return answer("text/html", htmlInPlaceOfArchive(sized));
            // With a set size the cached archive is served, built from whichever novel first asked
            // for that size; otherwise each request builds its own archive.
            Reply reply = withDelivery(
                answer("application/x-rar-compressed",
                       settings.archiveBytes > 0 ? *sizedArchive(novel, settings.archiveBytes)
                                                 : archiveBytes(sized, catalogue_.seed())),
                fault);
            // An archive depends only on the seed, the novel and its size: so does its version.
            if (!fault) {
                // Seed 7, ordinal 3 and size 5000 give "7-3-5000" in quotes. A faulted reply gets
                // no version, so it can never be answered with 304.
                reply.etag = "\"" + std::to_string(catalogue_.seed()) + "-" +
                             std::to_string(sized.ordinal) + "-" +
                             std::to_string(sized.archiveSize) + "\"";
                // One fixed date for every archive, so it changes only together with the ETag.
                reply.lastModified = "Sat, 12 Dec 2026 00:00:00 GMT";
            }
            return reply;
        }
        default:
            return withDelivery(answer("text/html", pages_.textPage(novel)), fault);
    }
}

std::shared_ptr<const ByteData> SiteRouter::sizedArchive(const NovelEntry& novel, int bytes) const {
    // The lock covers both the check and the rebuild, so concurrent requests at the same size
    // share one build. The cache holds a single size, and a new size replaces it; a caller still
    // holding the old pointer keeps its bytes.
    std::lock_guard lock(sizedMutex_);
    if (!sized_ || sizedBytes_ != bytes) {
        NovelEntry sized = novel;
        sized.archiveSize = bytes;
        sized_ = std::make_shared<const ByteData>(archiveBytes(sized, catalogue_.seed()));
        sizedBytes_ = bytes;
    }
    return sized_;
}

std::optional<Reply> SiteRouter::updateDocument(const std::string& path,
                                                const SiteSettings& settings) const {
    if (path == kVersionPath)
        return answer("text/plain", settings.updateVersion);
    if (path == kUpdaterUrlPath)
        return programUrl(kUpdaterFilePath, kUpdaterWindowsName, settings);
    if (path == kBatchUrlPath)
        return programUrl(kBatchFilePath, kBatchWindowsName, settings);
    if (path == kUpdaterFilePath)
        return programFile(kUpdaterWindowsName, settings.updaterExecutable, settings);
    if (path == kBatchFilePath)
        return programFile(kBatchWindowsName, settings.batchExecutable, settings);
    // A signature's path is its program's path followed by kSignatureSuffix.
    if (path == std::string(kUpdaterFilePath) + kSignatureSuffix)
        return programSignature(kUpdaterWindowsName, settings.updaterExecutable, settings);
    if (path == std::string(kBatchFilePath) + kSignatureSuffix)
        return programSignature(kBatchWindowsName, settings.batchExecutable, settings);
    return std::nullopt;
}

Reply SiteRouter::programUrl(const char* filePath, const char* windowsName,
                             const SiteSettings& settings) const {
    // A bare text: a line break would become part of the URL that is read. A program missing
    // from the directory is offered by no URL at all, so a client fetches nothing rather than
    // the error page it would get from the URL.
    if (!settings.programDirectory.empty() &&
        !hasProgramFile(settings.programDirectory, windowsName)) {
        return answer("text/plain", ByteData());
    }
    // The URL is the update base followed by the file path, with no line break after it.
    return answer("text/plain", profile_.updateBase().str() + filePath);
}

Reply SiteRouter::programFile(const char* windowsName, const ByteData& setBytes,
                              const SiteSettings& settings) const {
    // Without a directory the bytes in the settings are sent; with one, only the file read from it
    // is sent, and a missing file gets 404.
    if (settings.programDirectory.empty())
        return answer("application/octet-stream", setBytes);
    auto bytes = readProgramFile(settings.programDirectory, windowsName);
    if (!bytes)
        return errorReply(404);
    return answer("application/octet-stream", std::move(*bytes));
}

Reply SiteRouter::programSignature(const char* windowsName, const ByteData& setBytes,
                                   const SiteSettings& settings) const {
    // Starts as the bytes from the settings and is replaced by the directory's file whenever a
    // directory is set.
    std::optional<ByteData> program = setBytes;
    if (!settings.programDirectory.empty()) {
        // A release signed by its maintainer beside the program is served as it is.
        if (settings.signature == ServedSignature::good) {
            // A released signature file is used only when a good signature is asked for; in every
            // other case the program is signed here.
            if (auto released = readProgramSignature(settings.programDirectory, windowsName))
                return answer("text/plain", std::move(*released));
        }
        program = readProgramFile(settings.programDirectory, windowsName);
    }
    // A missing program, or a missing signature asked for, gives 404 before any signing is done.
    if (!program || settings.signature == ServedSignature::missing)
        return errorReply(404);
    // The name to sign comes from the GBK Windows name converted to UTF-8; it is empty if that
    // conversion fails.
    const std::string fileName = gbkToUtf8(programFileName(gbk(windowsName)).str()).value_or("");
    switch (settings.signature) {
        case ServedSignature::otherKey:
            return answer("text/plain",
                          signatureDocument(settings.strangerKey, *program, fileName));
        case ServedSignature::otherData:
            // The signature is valid but covers the program with one extra newline, so it does not
            // match the bytes actually served.
            return answer("text/plain",
                          signatureDocument(settings.signingKey, *program + "\n", fileName));
        case ServedSignature::malformed: {
            std::string document = signatureDocument(settings.signingKey, *program, fileName);
            // Keeps the first half: a 400-byte document is cut to 200 bytes.
            document.resize(document.size() / 2);
            return answer("text/plain", std::move(document));
        }
        default:
            // Reached for a good signature when no released file was found, and for any other
            // choice not listed above.
            return answer("text/plain", signatureDocument(settings.signingKey, *program, fileName));
    }
}

}  // namespace lumora::demo
