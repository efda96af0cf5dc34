#include "harvest/novel_step.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/gbk.h"
#include "harvest/archive_keeping.h"
#include "harvest/novel_outcome.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace lumora {

namespace {

// Whether the profile file holds the value afterwards, or could never hold the key (then nothing
// is written, and that is no failure of the write). A value it cannot hold is a failure.
bool recordInProfile(const ByteText& file, const ByteText& section, const ByteText& key,
                     const ByteText& value) {
    return iniWrite(file, section, key, value) || !iniCanHold(section, key, ByteText());
}

struct PendingWrite {
    ByteText path;
    ByteData data;
};

// Puts a downloaded archive at path: its file renamed into place, or its bytes written.
bool keepArchive(const ByteText& path, const HttpResponse& response) {
    return response.savedBody ? response.savedBody->keep() : writeFile(path, response.body);
}

}  // namespace

// A queued novel, or a pause between novels.
struct NovelPipeline::Step {
    bool isPause = false;
    NovelRecord record;

    bool started = false;
    bool present = false;
    bool downloads = false;  // not present and with a title and synopsis to record
    ByteText archive;        // paths named by the title; empty when it cannot name a file
    ByteText cover;

    int requestsOut = 0;               // requests started and not yet answered
    int coverAttempts = 0;             // cover requests made
    int coverSize = -1;                // the cover file's size as the writes so far leave it
    std::vector<PendingWrite> writes;  // text page and covers, in the order they were answered
    bool askedIfChanged = false;       // the archive was asked for only if changed
    std::optional<HttpResponse> archiveResponse;  // its body in a file beside the archive

    bool ready() const { return isPause || (started && requestsOut == 0 && archiveDone()); }
    bool archiveDone() const { return !downloads || archiveResponse.has_value(); }
};

NovelPipeline::NovelPipeline(HarvestContext& run, HarvestView& view, HarvestTransfers& transfers)
    : run_(run),
      view_(view),
      transfers_(transfers),
      versions_(archiveVersionsFile(run.layout)),
      // One transfer at a time means one novel at a time, so that the requests go exactly in the
      // order of a strictly sequential run; more transfers may work a few novels ahead.
      lookAhead_(run.network.maxTransfers <= 1 ? 1 : 2 * run.network.maxTransfers) {}

NovelPipeline::~NovelPipeline() = default;

void NovelPipeline::addNovel(const NovelRecord& record) {
    auto step = std::make_unique<Step>();
    step->record = record;
    steps_.push_back(std::move(step));
}

void NovelPipeline::addPause() {
    auto step = std::make_unique<Step>();
    step->isPause = true;
    steps_.push_back(std::move(step));
}

void NovelPipeline::finish() {
    for (;;) {
        // A stop ends the run here, between commits: the answers still out are dropped.
        if (view_.stopRequested())
            break;
        admit();
        commitReady();
        // The head can always start and is ready once its requests are answered, so an empty
        // queue of requests means that everything has been committed.
        if (inFlight_.empty())
            break;
        takeOldest();
    }
    // Only the next run's questions are lost when this fails: it downloads in full.
    (void)versions_.save();
}

void NovelPipeline::admit() {
    int novelsAhead = 0;
    for (size_t i = 0; i < started_; ++i)
        novelsAhead += steps_[i]->isPause ? 0 : 1;
    while (started_ < steps_.size() && novelsAhead < lookAhead_) {
        Step& step = *steps_[started_];
        if (!step.isPause) {
            if (!start(step))
                return;
            ++novelsAhead;
        }
        ++started_;
    }
}

bool NovelPipeline::start(Step& step) {
    const HarvestSettings& settings = run_.settings;
    const NovelRecord& record = step.record;
    // Equal titles name the same archive, cover and text page: the later novel is decided only
    // once the earlier one has written them. An empty title names no file.
    for (size_t i = 0; i < started_ && !record.title.empty(); ++i) {
        const Step& earlier = *steps_[i];
        if (!earlier.isPause && earlier.record.title == record.title)
            return false;
    }
    step.started = true;
    step.archive = run_.layout.archive(settings.kind, settings.category.name, record.title);
    step.present = archivePresent(settings.kind, settings.overwrite, step.archive);
    step.downloads = !step.present && !record.title.empty() && !record.synopsis.empty();
    if (!step.downloads)
        return true;
    if (!record.stem.empty()) {
        request(step, Request::textPage, record.textPageUrl);
        step.cover = run_.layout.cover(record.title);
        step.coverSize = fileSize(step.cover);
        requestCoverIfWanted(step);
    }
    // The archive streams into a file beside its place. An ongoing novel downloaded again
    // only because overwriting is on is asked for only if it changed since its last download,
    // as long as that download is still whole in its place.
    RequestExtras extras;
    extras.saveTo = step.archive;
    if (settings.kind == CategoryKind::ongoing && settings.overwrite) {
        const std::optional<BodyVersion> known = versions_.known(step.archive);
        if (known && readArchiveFile(step.archive).whole()) {
            extras.knownVersion = *known;
            step.askedIfChanged = true;
        }
    }
    request(step, Request::archive, record.archiveUrl, extras);
    return true;
}

void NovelPipeline::requestCoverIfWanted(Step& step) {
    if (step.coverAttempts < kCoverAttempts && step.coverSize <= kCoverFetched) {
        ++step.coverAttempts;
        request(step, Request::cover, step.record.coverUrl);
    }
}

void NovelPipeline::request(Step& step, Request what, const ByteText& url,
                            const RequestExtras& extras) {
    const BodyKind kind = what == Request::archive ? BodyKind::archive : BodyKind::page;
    inFlight_.push_back({transfers_.start(url, kind, extras), &step, what});
    ++step.requestsOut;
}

void NovelPipeline::takeOldest() {
    const InFlight oldest = inFlight_.front();
    inFlight_.pop_front();
    Step& step = *oldest.step;
    HttpResponse response = transfers_.take(oldest.id);
    --step.requestsOut;
    switch (oldest.what) {
        case Request::textPage:
            // Kept whatever came: nothing depends on its content.
            step.writes.push_back(
                {run_.layout.cachedTextPage(step.record.title), std::move(response.body)});
            break;
        case Request::cover:
            coverArrived(step, response);
            break;
        case Request::archive:
            step.archiveResponse = std::move(response);
            break;
    }
}

void NovelPipeline::coverArrived(Step& step, const HttpResponse& response) {
    // A failed request never replaces what was downloaded before.
    if (response.succeeded()) {
        step.writes.push_back({step.cover, response.body});
        step.coverSize = static_cast<int>(std::min<size_t>(response.body.size(), INT32_MAX));
    }
    // A cover that timed out, or failed the same passing way through all of its tries, will not
    // come on the next request either, nor one beyond the cap smaller.
    if (response.timedOut || response.transient || response.tooLarge)
        step.coverAttempts = kCoverAttempts;
    requestCoverIfWanted(step);
}

void NovelPipeline::commitReady() {
    while (!steps_.empty() && started_ > 0 && steps_.front()->ready() && !view_.stopRequested()) {
        std::unique_ptr<Step> step = std::move(steps_.front());
        steps_.pop_front();
        --started_;
        if (step->isPause) {
            view_.pause(run_.settings.responseDelay);
        } else {
            commit(*step);
        }
        admit();
    }
}

void NovelPipeline::commit(Step& step) {
    const HarvestSettings& settings = run_.settings;
    const ByteText& category = settings.category.name;
    const NovelRecord& record = step.record;
    HarvestCounters& counters = run_.counters;

    NovelOutcome outcome;
    outcome.title = record.title;
    outcome.author = recordValue(record.author);
    outcome.archive = step.archive;
    if (step.present)
        ++counters.presentCount;
    if (record.title.empty() || record.synopsis.empty()) {
        if (step.present) {
            outcome.result = NovelOutcome::Result::present;
            outcome.archiveBytes = fileSize(step.archive);
            view_.novelCommitted(outcome);  // counted already
        }
        return;
    }

    // The first reason the novel fails, if it does.
    auto failedBecause = [&outcome](bool done, const char* reason) {
        if (!done && outcome.reason.empty())
            outcome.reason = gbk(reason);
        return done;
    };
    bool stored = step.present;
    if (step.downloads) {
        // The text page is kept whatever came; covers only when whole, the archive only when it
        // is a whole archive, or unchanged since its last download.
        for (const PendingWrite& write : step.writes)
            (void)writeFile(write.path, write.data);  // nothing depends on these files' content
        stored = step.askedIfChanged && step.archiveResponse->notModified();
        if (!stored && step.archive.empty()) {
            outcome.reason = unsafeFileNameReason(record.title);
        } else if (!stored && step.archiveResponse->unsaved) {
            (void)failedBecause(false, "压缩文件无法写入");
        } else if (!stored) {
            outcome.reason = archiveDownloadFailure(*step.archiveResponse);
            stored =
                outcome.reason.empty() &&
                failedBecause(keepArchive(step.archive, *step.archiveResponse), "压缩文件无法写入");
            if (stored)
                versions_.stored(step.archive, fileSize(step.archive),
                                 step.archiveResponse->version);
        }
        // A refused body's file goes now.
        step.archiveResponse.reset();
    }
    const ByteText archiveSizeText = toText(roundNumber(fileSize(step.archive), 0));

    stored =
        failedBecause(writeFile(run_.layout.synopsisFile(settings.kind, category, record.title),
                                toBytes(record.synopsis)),
                      "简介无法写入") &&
        stored;
    // A title that no profile file can hold as a key (a line break, '=') gets no record and no
    // index entry; its archive is still found in its folder. A record or entry that could be
    // held but was not written (a full disk, an index that is a directory) fails the novel.
    stored = failedBecause(
                 recordInProfile(run_.layout.novelRecord(settings.kind, category, record.title),
                                 record.title, LibraryLayout::authorKey(), outcome.author),
                 "小说记录无法写入") &&
             stored;
    stored =
        failedBecause(recordInProfile(run_.layout.libraryIndex(), LibraryLayout::indexSection(),
                                      record.title, step.archive),
                      "书库索引无法写入") &&
        stored;
    outcome.result = !stored          ? NovelOutcome::Result::failed
                     : step.downloads ? NovelOutcome::Result::stored
                                      : NovelOutcome::Result::present;
    outcome.archiveBytes = fileSize(step.archive);
    if (step.downloads) {
        ++(stored ? counters.collectedCount : counters.failedCount);
    } else if (!stored) {
        // Present, but its records could not be kept: a failure, not a novel in the library.
        --counters.presentCount;
        ++counters.failedCount;
    }

    view_.novelCommitted(outcome);

    const ByteText sizeKb = toText(roundNumber(toNumber(archiveSizeText) / 1000, 0));
    view_.setProgressText(progressText(record, sizeKb, counters, settings.kind, category));
    view_.pause(settings.responseDelay);
}

void harvestNovel(HarvestContext& run, HarvestView& view, HarvestTransfers& transfers,
                  const NovelRecord& record) {
    NovelPipeline pipeline(run, view, transfers);
    pipeline.addNovel(record);
    pipeline.finish();
}

ByteText progressText(const NovelRecord& record, const ByteText& archiveSizeKb,
                      const HarvestCounters& counters, CategoryKind kind,
                      const ByteText& category) {
    const ByteText kindLabel = kind == CategoryKind::finished
                                   ? gbk("已完结的") + category
                                   : gbk("连载中的") + category + gbk("小说");
    return gbk("标题：") + record.title + gbk(" \r\n作者：") + record.author +
           gbk("\r\n压缩文件大小：") + archiveSizeKb + gbk("KB\r\n简介：") + record.synopsis +
           gbk("\r\n\r\n               共采集") +
           toText(counters.collectedCount + counters.presentCount + counters.failedCount) +
           gbk("篇小说，其中已存在") + toText(counters.presentCount) + gbk("篇小说，本次成功采集") +
           toText(counters.collectedCount) + gbk("篇小说！  正在采集") + kindLabel +
           ByteText("...");
}

}  // namespace lumora
