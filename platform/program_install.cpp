/*
 * Fetches the update server's version document and installs a downloaded program only once its
 * bytes pass a signature check against the trusted key. installNamedProgram turns a location
 * document into a URL and hands it to installProgram. That function checks in order: a trusted
 * key, a URL, the download, the program format, the signature fetch, the signature itself, and
 * then the replacement of the target. The first step that fails decides the result, and the target
 * is not touched before the signature is valid.
 */
#include "platform/program_install.h"

#include "core/update_documents.h"
#include "platform/executable_file.h"
#include "platform/files.h"
#include "platform/program_replace.h"

namespace lumora {

ByteText checkForUpdate(const Fetch& fetch, const SiteProfile& profile) {
    const HttpResponse answer = fetch(versionDocumentUrl(profile));
    return answer.succeeded() ? documentText(answer.body) : ByteText();
}

bool signatureRefused(InstallResult result) {
    switch (result) {
        case InstallResult::noTrustedKey:
        case InstallResult::signatureMissing:
        case InstallResult::badSignatureDocument:
        case InstallResult::signedByOtherKey:
        case InstallResult::signatureMismatch:
            return true;
        default:
            return false;
    }
}

ByteText signatureUrl(const ByteText& programUrl) {
    // A URL ending in prog gives one ending in prog.minisig.
    return programUrl + ByteText(".minisig");
}

InstallResult installProgram(const Fetch& fetch, const ByteText& url, const ByteText& target,
                             const std::optional<PublicKey>& trusted) {
    // Checked before any fetch, so a build without a key makes no request.
    if (!trusted)
        return InstallResult::noTrustedKey;
    if (url.empty())
        return InstallResult::downloadFailed;
    const HttpResponse download = fetch(url);
    if (!download.succeeded())
        return InstallResult::downloadFailed;
    // Checked before the signature fetch, so an error page or stub costs no second request.
    if (!runsHere(programFormat(download.body)))
        return InstallResult::notAProgram;
    // The bytes in memory are the ones checked and the ones written: nothing is read back.
    const HttpResponse signature = fetch(signatureUrl(url));
    if (!signature.succeeded())
        return InstallResult::signatureMissing;
    // Each way the check can fail maps to one refusal that signatureRefused recognises.
    switch (checkSignature(download.body, signature.body, *trusted)) {
        case SignatureCheck::valid:
            break;
        case SignatureCheck::malformed:
        case SignatureCheck::unknownKind:
            return InstallResult::badSignatureDocument;
        case SignatureCheck::otherKey:
            return InstallResult::signedByOtherKey;
        case SignatureCheck::otherData:
        case SignatureCheck::commentAltered:
            return InstallResult::signatureMismatch;
    }
    // Reached only for a valid signature, with the same bytes that were checked.
    const auto native = nativePath(target);
    if (!native || !native::replaceProgram(*native, download.body))
        return InstallResult::cannotWrite;
    return InstallResult::installed;
}

InstallResult installNamedProgram(const Fetch& fetch, const ByteText& documentUrl,
                                  const ByteText& target, const std::optional<PublicKey>& trusted) {
    // Repeated here so that no location document is fetched without a key.
    if (!trusted)
        return InstallResult::noTrustedKey;
    const HttpResponse document = fetch(documentUrl);
    // A document that cannot be fetched gives an empty URL, which installProgram reports as
    // downloadFailed.
    const ByteText url = document.succeeded() ? documentText(document.body) : ByteText();
    return installProgram(fetch, url, target, trusted);
}

void removeSetAsidePrograms(const ByteText& programDirectory) {
    const auto native = nativePath(programDirectory);
    if (native)
        native::removeSetAsidePrograms(*native);
}

}  // namespace lumora
