#pragma once

// What became of one novel when the engine committed it, with the reason of a failure in the
// programs' words, for views that list each novel's result.

#include "core/byte_text.h"
#include "platform/http.h"

namespace lumora {

struct NovelOutcome {
    enum class Result { stored, present, failed };
    Result result = Result::failed;
    ByteText title;
    ByteText author;
    ByteText archive;       // the archive's path in the library
    int archiveBytes = -1;  // its size as the commit leaves it; -1 when there is none
    ByteText reason;        // why it failed (GBK); empty unless failed
};

// Why a downloaded archive is not kept (GBK): what broke the transfer ("传输超时",
// "HTTP 状态 404", ...) or what the bytes are ("压缩文件不完整", ...); empty when it is kept.
ByteText archiveDownloadFailure(const HttpResponse& response);

// Why a transfer did not bring a whole body (GBK); empty when it succeeded.
ByteText transferFailure(const HttpResponse& response);

}  // namespace lumora
