#include "harvest/harvest_run.h"

#include <algorithm>
#include <charconv>

#include "core/gbk.h"
#include "harvest/listing_fetch.h"
#include "harvest/listing_parser.h"
#include "harvest/novel_step.h"
#include "platform/cache_claim.h"
#include "platform/files.h"

namespace lumora {

void setUpLibrary(const LibraryLayout& layout, const SiteProfile& profile) {
    // Directories that exist already are the normal case of every run after the first.
    for (const ByteText& dir : layout.setupDirectories(profile))
        (void)createDirectory(dir);
    removeAbandonedTemporaries(layout.libraryDir());
}

std::vector<int> cachedPages(const LibraryLayout& layout, const ByteText& category, int pageCount) {
    std::vector<int> pages;
    for (const ByteText& name : listFiles(layout.categoryCacheDir(category), ByteText("*.html"))) {
        const std::string_view digits = textLeft(name, textLength(name) - 5).bytes();
        int page = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), page);
        // Only the names the fetch gives: "<n>.html" without sign or leading zero.
        if (error == std::errc() && end == digits.data() + digits.size() && page >= 1 &&
            page <= pageCount && toText(page) + ByteText(".html") == name)
            pages.push_back(page);
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

int harvestCategory(HarvestContext& run, HarvestView& view,
                    const std::optional<ByteData>& firstPage) {
    HarvestTransfers transfers(run.network);
    const int pageCount = fetchListing(run, view, transfers, firstPage);
    const int delay = run.settings.responseDelay;
    view.pause(delay);
    if (view.stopRequested())
        return pageCount;

    // A fresh parser per run: every run starts with empty working texts.
    ListingParser parser(run.profile);
    NovelPipeline novels(run, view, transfers);
    // A page number without a cache file walks an empty page: no novel, no pause.
    for (const int page : cachedPages(run.layout, run.settings.category.name, pageCount)) {
        const ByteText pageText =
            textOf(readFile(run.layout.listingPage(run.settings.category.name, page)));
        walkPage(
            parser, pageText, run.settings.kind, kBatchBlockLimit,
            [&](const NovelRecord& record) { novels.addNovel(record); },
            [&] { novels.addPause(); });
    }
    novels.finish();
    return pageCount;
}

ByteText summaryMessage(const HarvestCounters& counters, bool interrupted) {
    ByteText failed;
    if (counters.failedCount > 0)
        failed = gbk("其中") + toText(counters.failedCount) + gbk("篇下载失败，");
    return gbk(interrupted ? "已中断，共采集" : "采集完成，共采集") +
           toText(counters.collectedCount + counters.presentCount + counters.failedCount) +
           gbk("篇小说，其中已存在") + toText(counters.presentCount) + gbk("篇小说，本次成功采集") +
           toText(counters.collectedCount) + gbk("篇小说！") + failed + gbk("是否查看文件？");
}

ByteText stopQuestion() {
    return gbk("是否停止采集？已保存的小说会保留。");
}

ByteText cacheUnwritableMessage() {
    return gbk(
        "缓存文件夹无法写入（磁盘已满，或“缓存”不是文件夹），列表页没有保存，本次没有采集任何小说"
        "。");
}

RunEnd runHarvest(HarvestContext& run, HarvestWindows& windows) {
    if (run.settings.category.name.empty()) {
        setUpLibrary(run.layout, run.profile);
        windows.ask(gbk("小说种类还未选择"), MessageStyle::ok);
        return RunEnd::noCategory;
    }
    // Page 1 first: a site that cannot be reached leaves no empty folders and no summary that
    // reads as success. A run of no pages asks the site nothing.
    std::optional<ByteData> firstPage;
    if (toIntSaturated(toNumber(windows.pageBoxText())) >= 1) {
        HarvestTransfers probe(run.network);
        firstPage = reachSite(run.profile, run.settings.category, probe);
        if (!firstPage) {
            windows.ask(unreachableMessage(run.profile), MessageStyle::information);
            return RunEnd::unreachable;
        }
    }
    setUpLibrary(run.layout, run.profile);
    windows.hideMainWindow();
    windows.showProgressWindow();
    const int pageCount = harvestCategory(run, windows, firstPage);
    // A run stopped before page 1 was stored has nothing to say about the cache.
    if (!windows.stopRequested() && listingCacheUnwritable(run, pageCount))
        windows.ask(cacheUnwritableMessage(), MessageStyle::information);
    const ByteText summary = summaryMessage(run.counters, windows.stopRequested());
    if (windows.ask(summary, MessageStyle::question) != Answer::ok) {
        releaseCache(run.layout.cacheDir());
        windows.endProgram(0);
        return RunEnd::cancelled;
    }
    windows.handOverToLibraryBrowser();
    return RunEnd::handedOver;
}

}  // namespace lumora
