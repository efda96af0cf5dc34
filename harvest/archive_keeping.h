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

// Whether the file at path is a present archive of the kind: larger than the kind's threshold
// (kFinishedArchivePresent, kOngoingArchivePresent; the size alone decides below it, without
// reading the file) and a whole archive. Ongoing
// novels are never present when they are to be downloaded again anyway (overwrite).
bool archivePresent(CategoryKind kind, bool overwrite, const ByteText& path);

namespace test_hooks {
// Leaves out the whole-archive check (presence and downloads) until the guard goes, so that a
// benchmark measures what the check costs.
ScopedValue<bool> skipWholeArchiveCheck();
}  // namespace test_hooks

}  // namespace lumora
