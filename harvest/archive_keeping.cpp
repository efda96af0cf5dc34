#include "harvest/archive_keeping.h"

#include "core/gbk.h"
#include "harvest/novel_step.h"
#include "platform/archive.h"
#include "platform/files.h"

namespace lumora {

namespace {

bool checkSkipped = false;

}  // namespace

ArchiveDownload judgeArchiveDownload(const HttpResponse& response) {
    if (!response.succeeded())
        return {false, gbk("传输未完成")};
    if (checkSkipped)
        return {true, ByteText()};
    const ArchiveState state = readArchive(response.body).state;
    return {state == ArchiveState::whole, archiveStateText(state)};
}

bool archivePresent(CategoryKind kind, bool overwrite, const ByteText& path) {
    const int size = fileSize(path);
    const bool bigEnough = kind == CategoryKind::finished
                               ? size > kFinishedArchivePresent
                               : size > kOngoingArchivePresent && !overwrite;
    return bigEnough && (checkSkipped || readArchiveFile(path).whole());
}

namespace test_hooks {
ScopedValue<bool> skipWholeArchiveCheck() {
    return {checkSkipped, true};
}
}  // namespace test_hooks

}  // namespace lumora
