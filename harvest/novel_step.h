#pragma once

// The novels of a run, from their records to the library: each novel is decided present or not,
// what is missing is downloaded, and its synopsis, novel record and library index entry are
// written, counted and shown. A novel's text page, cover and archive are requested together, and
// several novels' transfers may be in flight at once, but everything observable (presence
// decisions, files, records, the index, counters, progress texts and pauses) happens in the
// order of the records, exactly as one novel after another would do it. An archive goes to a
// temporary file beside its place as it arrives and is renamed into place at its commit.

#include <deque>
#include <memory>

#include "harvest/archive_versions.h"
#include "harvest/harvest_transfers.h"
#include "harvest/listing_parser.h"

namespace lumora {

// An archive larger than this counts as present: finished novels and ongoing ones.
inline constexpr int kFinishedArchivePresent = 30000;
inline constexpr int kOngoingArchivePresent = 300000;
// A cover larger than this counts as fetched.
inline constexpr int kCoverFetched = 2000;
// Cover requests per novel at most.
inline constexpr int kCoverAttempts = 3;

class NovelPipeline {
public:
    NovelPipeline(HarvestContext& run, HarvestView& view, HarvestTransfers& transfers);
    ~NovelPipeline();
    NovelPipeline(const NovelPipeline&) = delete;
    NovelPipeline& operator=(const NovelPipeline&) = delete;

    // Queues the next novel of the run, and a pause of the windows after the novels queued.
    void addNovel(const NovelRecord& record);
    void addPause();
    // Works until everything queued has been committed.
    void finish();

private:
    struct Step;
    enum class Request { textPage, cover, archive };
    struct InFlight {
        HttpTransfers::Id id;
        Step* step;
        Request what;
    };

    // Starts the requests of queued novels while the look-ahead allows.
    void admit();
    // Decides presence and starts the novel's requests; false when an earlier novel still
    // pending owns the same files, so the decision must wait for its commit.
    bool start(Step& step);
    // Takes the answer of the oldest request in flight and moves its novel on.
    void takeOldest();
    void coverArrived(Step& step, const HttpResponse& response);
    // Another cover request while the cover is still missing or small and tries are left.
    void requestCoverIfWanted(Step& step);
    void request(Step& step, Request what, const ByteText& url, const RequestExtras& extras = {});
    // Commits the steps at the head whose answers are all in.
    void commitReady();
    void commit(Step& step);

    HarvestContext& run_;
    HarvestView& view_;
    HarvestTransfers& transfers_;
    ArchiveVersions versions_;
    int lookAhead_;
    std::deque<std::unique_ptr<Step>> steps_;  // queued, in the order of the records
    size_t started_ = 0;                       // steps_[0, started_) have been started
    std::deque<InFlight> inFlight_;            // in the order of their start
};

// One novel on its own: the pipeline with a single record.
void harvestNovel(HarvestContext& run, HarvestView& view, HarvestTransfers& transfers,
                  const NovelRecord& record);

// The progress window's text after a novel.
ByteText progressText(const NovelRecord& record, const ByteText& archiveSizeKb,
                      const HarvestCounters& counters, CategoryKind kind, const ByteText& category);

}  // namespace lumora
