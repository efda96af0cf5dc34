// lumora-demo-site: serves the demo e-book site and update server on 127.0.0.1 until SIGINT or
// SIGTERM.

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/demo-site/demo_site.h"

namespace {

// Written only by requestStop from the SIGINT/SIGTERM handler and polled by main every 100 ms; a
// volatile sig_atomic_t is the type a handler may write and the main thread then read.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int) {
    stopRequested = 1;
}

// Printed after any bad argument. The default key path comes from the LUMORA_DEMO_SECRET_KEY macro
// by adjacent string-literal concatenation, so this text is fixed at build time.
constexpr const char* kUsage =
    "usage: lumora-demo-site [--port N] [--version V] [--programs DIR] [--latency MS]\n"
    "                        [--rtt MS] [--archive-size BYTES] [--seed S] [--fault RULE]...\n"
    "                        [--signing-key FILE] [--signature KIND]\n"
    "  --port N        port on 127.0.0.1 (default: the build's demo port; 0 picks a free one)\n"
    "  --version V     version text of /shelfnote/banben (default 1190)\n"
    "  --programs DIR  offer the program files DIR/Lumora-更新 (the updater, named by\n"
    "                  /shelfnote/gengxincx) and DIR/Lumora (the batch edition, named by\n"
    "                  /shelfnote/gengxin), read at every request; while a file is missing\n"
    "                  its document is empty and its URL answers 404 (default: small\n"
    "                  stand-in files)\n"
    "  --latency MS    delay every answer by MS milliseconds, each request on its own\n"
    "                  (default 0)\n"
    "  --rtt MS        a network round trip: every answer waits MS milliseconds, and the\n"
    "                  first answer on a new connection twice that (default 0)\n"
    "  --archive-size BYTES  make every archive this large (default: each novel's own size)\n"
    "  --seed S        seed of the generated catalogue (default 1190)\n"
    "  --signing-key FILE  minisign secret key (made with -W, no password) that signs the\n"
    "                  programs, each at its URL + .minisig (default: this build's demo key,\n"
    "                  " LUMORA_DEMO_SECRET_KEY
    ");\n"
    "                  DIR/NAME.minisig beside a program file is served as it is instead\n"
    "  --signature KIND  what is served beside each program: good (default), missing (404),\n"
    "                  other-key (a stranger's key), other-data (a signature of other\n"
    "                  bytes), malformed (a document cut off half-way)\n"
    "  --fault RULE    RESOURCE:KIND[,key=value...]; RESOURCE listing|cover|archive|text,\n"
    "                  KIND truncate|slow|error|short|missing-marker|endless|endless-slow|\n"
    "                  cut|html|busy|reset, keys every, page, status, keep, chunk, delay,\n"
    "                  marker, after; e.g. archive:truncate,every=3,keep=0.5 or\n"
    "                  archive:endless-slow; archive:cut and archive:html send, with status\n"
    "                  200 and at the archive's size, an archive cut short and an HTML page;\n"
    "                  busy answers a path's first request with 503 and Retry-After: after\n"
    "                  (default 1), reset resets the connection of a path's first request,\n"
    "                  and both serve it from then on\n";

// The whole text must parse, so "80a" or "" is rejected; from_chars reports out-of-range rather
// than wrapping, so a seed beyond the range of std::uint64_t fails instead of becoming a smaller
// number.
template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The name is read as UTF-8 through u8string so that paths with non-ASCII characters open the same
// way on every platform; whether the text read is a usable key is left to readSecretKeyFile.
std::optional<lumora::demo::SigningKey> readSigningKey(const std::string& file) {
    std::ifstream in(std::filesystem::path(std::u8string(file.begin(), file.end())));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return lumora::demo::readSecretKeyFile(text);
}

}  // namespace

int main(int argc, char** argv) {
    int port = lumora::demo::kDefaultPort;
    std::string version = lumora::demo::kDefaultUpdateVersion;
    std::uint64_t seed = lumora::demo::kDefaultSeed;
    std::string programs;
    int latency = 0;
    int rtt = 0;
    int archiveSize = 0;
    std::vector<lumora::demo::FaultRule> faults;
    std::string signingKeyFile = LUMORA_DEMO_SECRET_KEY;
    auto signature = lumora::demo::ServedSignature::good;
    // Every option takes exactly one value. hasValue guards argv[++i], and an option at the end of
    // the line or an unknown one falls into the last branch. valid starts as hasValue so options
    // that only store their text, such as --version and --signing-key, pass.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        bool valid = hasValue;
        if (option == "--port" && hasValue) {
            // 0 is accepted: start then binds a free port the system picks.
            valid = parseNumber(argv[++i], port) && port >= 0 && port <= 65535;
        } else if (option == "--version" && hasValue) {
            version = argv[++i];
        } else if (option == "--programs" && hasValue) {
            programs = argv[++i];
            // The error_code overload returns false instead of throwing when the path cannot be
            // examined.
            std::error_code error;
            // A mistyped directory would only show as missing programs later.
            valid = std::filesystem::is_directory(
                std::filesystem::path(std::u8string(programs.begin(), programs.end())), error);
        } else if (option == "--latency" && hasValue) {
            valid = parseNumber(argv[++i], latency) && latency >= 0;
        } else if (option == "--rtt" && hasValue) {
            valid = parseNumber(argv[++i], rtt) && rtt >= 0;
        } else if (option == "--archive-size" && hasValue) {
            valid = parseNumber(argv[++i], archiveSize) && archiveSize >= 0;
        } else if (option == "--seed" && hasValue) {
            valid = parseNumber(argv[++i], seed);
        } else if (option == "--fault" && hasValue) {
            // Repeatable: rules keep their command-line order, which matters because findFault
            // returns the first rule that hits.
            const auto rule = lumora::demo::parseFaultRule(argv[++i]);
            if (rule)
                faults.push_back(*rule);
            valid = rule.has_value();
        } else if (option == "--signing-key" && hasValue) {
            signingKeyFile = argv[++i];
        } else if (option == "--signature" && hasValue) {
            const auto kind = lumora::demo::parseServedSignature(argv[++i]);
            if (kind)
                signature = *kind;
            valid = kind.has_value();
        } else {
            valid = false;
        }
        // Exit status 2 for usage and key errors, 1 when the server cannot listen, 0 after a stop
        // signal.
        if (!valid) {
            std::cerr << "lumora-demo-site: bad argument " << option << "\n" << kUsage;
            return 2;
        }
    }

    // Read only after all options are parsed, so when --signing-key appears several times the last
    // one is used, and the build's demo key when it is absent.
    const auto signingKey = readSigningKey(signingKeyFile);
    if (!signingKey) {
        std::cerr << "lumora-demo-site: " << signingKeyFile
                  << " is no minisign secret key without a password\n";
        return 2;
    }

    // All settings are applied before start, so even the first request sees them.
    lumora::demo::DemoSite site(seed);
    site.setSigningKey(*signingKey);
    site.setServedSignature(signature);
    site.setUpdateVersion(version);
    site.setProgramDirectory(programs);
    site.setLatency(latency);
    site.setRoundTrip(rtt);
    site.setArchiveSize(archiveSize);
    site.setFaults(faults);
    // Handlers go in before start, so a signal during startup sets the flag and the loop below
    // ends at once.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // start returns -1 both when the port cannot be bound and when the listener never begins
    // running.
    if (site.start(port) < 0) {
        std::cerr << "lumora-demo-site: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cout << "lumora-demo-site: serving http://" << site.address() << "/ (seed " << seed
              << ", update version " << version << ", " << site.catalogue().novels().size()
              << " novels";
    if (!programs.empty())
        std::cout << ", programs from " << programs;
    if (latency > 0)
        std::cout << ", latency " << latency << " ms";
    if (rtt > 0)
        std::cout << ", round trip " << rtt << " ms";
    if (archiveSize > 0)
        std::cout << ", archives of " << archiveSize << " bytes";
    std::cout << ", programs signed by " << site.publicKeyLine();
    std::cout << "); Ctrl+C stops it" << std::endl;
    // Polling in 100 ms steps makes a stop take effect within about that time; stop then joins the
    // listener thread, so main returns only after the server has shut down.
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    site.stop();
    return 0;
}
