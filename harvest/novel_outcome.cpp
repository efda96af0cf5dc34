/*
 * Turns an HTTP response into a GBK reason for a failed transfer or a refused archive. An empty
 * result means success. archiveDownloadFailure checks the transfer first, then asks
 * judgeArchiveDownload about the bytes.
 */
#include "harvest/novel_outcome.h"

#include <string>

#include "core/gbk.h"
#include "harvest/archive_keeping.h"

namespace lumora {

ByteText transferFailure(const HttpResponse& response) {
    if (response.succeeded())
        return ByteText();
    // A cap or a time bound ends a transfer whatever status came before it.
    if (response.tooLarge)
        return gbk("文件过大");
    if (response.timedOut)
        return gbk("传输超时");
    // Status 0 means no server answered at all.
    if (response.status == 0)
        return gbk("服务器没有回应");
    if (response.status < 200 || response.status >= 300)
        return gbk("HTTP 状态 ") + ByteText(std::to_string(response.status));
    // A 2xx status that still did not succeed either broke off early or, failing that, is reported
    // as an empty download.
    if (!response.complete)
        return gbk("传输中断");
    return gbk("下载内容为空");
}

ByteText archiveDownloadFailure(const HttpResponse& response) {
    const ByteText transfer = transferFailure(response);
    if (!transfer.empty())
        return transfer;
    const ArchiveDownload judged = judgeArchiveDownload(response);
    return judged.keep ? ByteText() : judged.reason;
}

}  // namespace lumora
