#pragma once

// The one rule of every program for a novel's archive: an archive is kept, and counts as
// present, only when it is a whole archive (platform/archive.h says what whole means). A
// download that is not whole replaces nothing; a file that is not whole is never deleted, only
// replaced by the next whole download.

#include "core/byte_text.h"
#include "core/site_profile.h"
#include "platform/http.h"
#include "platform/scoped_value.h"

namespace lumora {

struct ArchiveDownload {
    bool keep = false;
    // Why it is not kept, in the programs' words (GBK): "传输未完成" for a transfer that failed,
    // otherwise the archive's state ("压缩文件不完整", "不是压缩文件", ...); empty when kept.
    ByteText reason;
};

// Whether a downloaded archive may be written: the transfer succeeded and the bytes are a whole
// archive.
ArchiveDownload judgeArchiveDownload(const HttpResponse& response);

// Whether the file at path is a present archive of the kind. A finished novel no longer changes,
// so its whole archive is present whatever its size. An ongoing novel grows: its archive must
// also be larger than kOngoingArchivePresent (the size alone decides below it, without reading
// the file), and it is never present when it is to be downloaded again anyway (overwrite).
bool archivePresent(CategoryKind kind, bool overwrite, const ByteText& path);

// What the library browser shows above a novel's synopsis when the file at path (a .rar file of
// the library) is not a whole archive; empty when it is whole or not named .rar.
ByteText brokenArchiveNotice(const ByteText& path);

namespace test_hooks {
// Leaves out the whole-archive check (presence and downloads) until the guard goes, so that a
// benchmark measures what the check costs; a finished novel's archive is then present when it is
// larger than kFinishedArchivePresent.
ScopedValue<bool> skipWholeArchiveCheck();
}  // namespace test_hooks

}  // namespace lumora
