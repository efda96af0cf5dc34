#pragma once

// Runs Debian's epubcheck on a book. A missing epubcheck fails the test that needs it.
// Debian's /usr/bin/epubcheck is the jar itself, which runs directly only where the kernel is
// set up to start jars; java -jar runs it everywhere.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace lumora::fixture {

struct EpubcheckResult {
    int status = -1;
    std::string output;
};

inline EpubcheckResult runEpubcheck(const std::string& book) {
    EpubcheckResult result;
    // A short run: the quick compiler and the plain collector start the JVM faster.
    const std::string command = std::string("java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -jar ") +
                                LUMORA_EPUBCHECK + " '" + book + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// epubcheck finds no error and no warning in the book.
inline testing::AssertionResult passesEpubcheck(const std::string& book) {
    if (!std::filesystem::exists(LUMORA_EPUBCHECK))
        return testing::AssertionFailure()
               << LUMORA_EPUBCHECK << " is missing: scripts/install-deps.sh installs epubcheck";
    const EpubcheckResult result = runEpubcheck(book);
    if (result.status == 0 &&
        result.output.find("No errors or warnings detected") != std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "epubcheck " << book << " (status " << result.status << "):\n"
           << result.output;
}

#ifdef LUMORA_STREAMING_ZIP_READ
// Java's streaming ZIP reader (tests/library/StreamingZipRead.java, run from its source by the
// Java that epubcheck brings) reads every entry of the book; its listing, one line per entry.
inline testing::AssertionResult readsAsAStream(const std::string& book, std::string* listing) {
    const std::string command = std::string("java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC ") +
                                LUMORA_STREAMING_ZIP_READ + " '" + book + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return testing::AssertionFailure() << "java cannot be started";
    std::array<char, 4096> buffer;
    size_t n;
    listing->clear();
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        listing->append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "ZipInputStream on " << book << ":\n" << *listing;
}
#endif

}  // namespace lumora::fixture
