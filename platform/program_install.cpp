#include "platform/program_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

#include "core/update_documents.h"
#include "platform/executable_file.h"
#include "platform/files.h"
#include "platform/posix_file.h"

namespace lumora {

namespace {

using posix::Fd;
using posix::writeAll;

// A fresh file beside the target that no other writer shares.
int createPartFile(const std::string& target, std::string* name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The permissions of the new program: those of the program it replaces, or the usual ones for a
// new file, with execute wherever reading is allowed.
mode_t programMode(bool replacing, const struct stat& old) {
    mode_t mode = replacing ? (old.st_mode & 07777) : 0755;
    mode |= S_IRUSR | S_IXUSR;
    return mode | ((mode & 0444) >> 2);
}

void syncDirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

bool replaceProgram(const std::string& target, std::string_view program) {
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return false;

    std::string part;
    Fd fd(createPartFile(target, &part));
    if (!fd.valid())
        return false;
    // Whole, executable and on the disk before it takes the target's name.
    bool ok = writeAll(fd.get(), program) && ::fchmod(fd.get(), programMode(replacing, old)) == 0 &&
              ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (!ok) {
        ::unlink(part.c_str());
        return false;
    }

    // The old build stays under a second name until the new one has replaced it. The rename
    // itself never leaves the target missing or cut; the backup is what a person can go back to
    // should the machine stop half-way.
    const std::string backup = target + ".old";
    bool backedUp = false;
    if (replacing) {
        ::unlink(backup.c_str());
        backedUp = ::link(target.c_str(), backup.c_str()) == 0;
    }
    if (::rename(part.c_str(), target.c_str()) != 0) {
        ::unlink(part.c_str());
        if (backedUp)
            ::unlink(backup.c_str());
        return false;
    }
    syncDirectoryOf(target);
    if (backedUp)
        ::unlink(backup.c_str());
    return true;
}

}  // namespace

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
    return programUrl + ByteText(".minisig");
}

InstallResult installProgram(const Fetch& fetch, const ByteText& url, const ByteText& target,
                             const std::optional<PublicKey>& trusted) {
    if (!trusted)
        return InstallResult::noTrustedKey;
    if (url.empty())
        return InstallResult::downloadFailed;
    const HttpResponse download = fetch(url);
    if (!download.succeeded())
        return InstallResult::downloadFailed;
    if (!runsHere(programFormat(download.body)))
        return InstallResult::notAProgram;
    // The bytes in memory are the ones checked and the ones written: nothing is read back.
    const HttpResponse signature = fetch(signatureUrl(url));
    if (!signature.succeeded())
        return InstallResult::signatureMissing;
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
    const auto native = nativePath(target);
    if (!native || !replaceProgram(*native, download.body))
        return InstallResult::cannotWrite;
    return InstallResult::installed;
}

InstallResult installNamedProgram(const Fetch& fetch, const ByteText& documentUrl,
                                  const ByteText& target, const std::optional<PublicKey>& trusted) {
    if (!trusted)
        return InstallResult::noTrustedKey;
    const HttpResponse document = fetch(documentUrl);
    const ByteText url = document.succeeded() ? documentText(document.body) : ByteText();
    return installProgram(fetch, url, target, trusted);
}

}  // namespace lumora
