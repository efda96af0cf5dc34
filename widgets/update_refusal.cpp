/*
 * Builds the GBK-encoded messages shown when a downloaded program fails its signature check.
 * signatureRefusalReason turns each refusal result into a short clause, and the two message
 * builders put that clause in parentheses inside a full sentence ending with the maintainer's
 * contact number. The no-trusted-key result gets its own shorter sentence instead.
 */
#include "widgets/update_refusal.h"

#include "core/gbk.h"
#include "widgets/links.h"

namespace lumora {

namespace {

// Shared by the reason and both messages, so the no-key wording stays identical everywhere.
ByteText noKeyText() {
    return gbk("本版本没有更新公钥，不能自动更新");
}

}  // namespace

ByteText signatureRefusalReason(InstallResult result) {
    switch (result) {
        case InstallResult::noTrustedKey:
            return noKeyText();
        case InstallResult::signatureMissing:
            return gbk("服务器没有提供签名");
        case InstallResult::badSignatureDocument:
            return gbk("签名文件格式不对");
        case InstallResult::signedByOtherKey:
            return gbk("签名不是用维护者的密钥做的");
        case InstallResult::signatureMismatch:
            return gbk("签名与下载的文件不符");
        // Any other result gives empty text, which would leave empty parentheses in the messages
        // below.
        default:
            return {};
    }
}

ByteText updaterRefusedMessage(InstallResult result) {
    // Without a trusted key, no check was made, so the message skips the parenthesised reason and
    // the contact number.
    if (result == InstallResult::noTrustedKey)
        return noKeyText() + gbk("。");
    return gbk("下载的更新程序没有通过签名检查（") + signatureRefusalReason(result) +
           gbk("），没有安装，这次没有更新。如若一直如此，请联系QQ：") +
           ByteText(links::kMaintainerNumber);
}

ByteText batchEditionRefusedMessage(InstallResult result) {
    // Same no-key shortcut as the updater message, but this wording also says the old program was
    // left unchanged.
    if (result == InstallResult::noTrustedKey)
        return gbk("程序更新失败：") + noKeyText() + gbk("，原来的Lumora没有改动。");
    return gbk("程序更新失败：下载的Lumora没有通过签名检查（") + signatureRefusalReason(result) +
           gbk("），没有安装，原来的Lumora没有改动。如若一直如此，请联系QQ：") +
           ByteText(links::kMaintainerNumber);
}

}  // namespace lumora
