/*
 * Decides whether a downloaded or stored .rar archive counts as good, reading it through the
 * archive reader unless a test hook has set checkSkipped to switch the whole-archive check off.
 */
#include "harvest/archive_keeping.h"

#include "core/gbk.h"
#include "harvest/novel_step.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/http.h"

namespace lumora {

namespace {

bool checkSkipped = false;

}  // namespace

ArchiveDownload judgeArchiveDownload(const HttpResponse& response) {
    if (!response.succeeded())
        return {false, gbk("传输未完成")};
    if (checkSkipped)
        return {true, ByteText()};
    // A body saved as it came is read from its file.
    const ArchiveState state = response.savedBody
                                   ? readArchiveFile(response.savedBody->temporaryPath()).state
                                   : readArchive(response.body).state;
    return {state == ArchiveState::whole, archiveStateText(state)};
}

bool archivePresent(CategoryKind kind, bool overwrite, const ByteText& path) {
    const int size = fileSize(path);
    // An ongoing novel's archive counts as absent when overwrite is asked or its size is at most
    // kOngoingArchivePresent, so it is fetched again.
    if (kind == CategoryKind::ongoing && (overwrite || size <= kOngoingArchivePresent))
        return false;
    // With the check skipped, size alone decides: an ongoing archive past the test above is
    // present, a finished one only above kFinishedArchivePresent.
    if (checkSkipped)
        return kind == CategoryKind::ongoing || size > kFinishedArchivePresent;
    return size > 0 && readArchiveFile(path).whole();
}

ByteText brokenArchiveNotice(const ByteText& path) {
    const ByteText extension(".rar");
    // Only a path whose last ".rar" ends it, with at least one character before, is read; any
    // other path gets no notice.
    if (textLength(path) <= textLength(extension) ||
        textFindLast(path, extension, true) != textLength(path) - textLength(extension) + 1) {
        return ByteText();
    }
    const ArchiveState state = readArchiveFile(path).state;
    if (state == ArchiveState::whole)
        return ByteText();
    // One line of the synopsis box, so that the synopsis still fits below it.
    return gbk("【已损坏：") + archiveStateText(state) + gbk("，再次采集时重新下载】\r\n");
}

namespace test_hooks {
ScopedValue<bool> skipWholeArchiveCheck() {
    return {checkSkipped, true};
}
}  // namespace test_hooks

}  // namespace lumora
