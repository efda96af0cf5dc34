/*
 * Builds the update server's document URLs from the profile's update base and reads the fetched
 * texts: version numbers compared as doubles, document bodies trimmed to their payload, and the
 * test-only automation variable parsed into an optional loopback address.
 */
#include "core/update_documents.h"

#include <charconv>

namespace lumora {

ByteText versionDocumentUrl(const SiteProfile& profile) {
    return profile.updateBase() + ByteText("/shelfnote/banben");
}

ByteText updaterDocumentUrl(const SiteProfile& profile) {
    return profile.updateBase() + ByteText("/shelfnote/gengxincx");
}

ByteText batchDocumentUrl(const SiteProfile& profile) {
    return profile.updateBase() + ByteText("/shelfnote/gengxin");
}

double versionNumber(const ByteText& versionText) {
    return toNumber(versionText);
}

bool updateOffered(const ByteText& ownVersion, const ByteText& newestVersion) {
    // Offered only when our number falls short: own "1190" against newest "1200" is not at least,
    // so an update is offered.
    return !numberAtLeast(versionNumber(ownVersion), versionNumber(newestVersion));
}

ByteText documentText(std::string_view document) {
    // Without a zero byte find returns npos, and substr then keeps the whole document.
    std::string_view text = document.substr(0, document.find('\0'));
    // Bytes up to 0x20 are blanks and control bytes; no GBK character ends or begins with one.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return ByteText(text);
}

std::optional<UpdateAutomation> parseUpdateAutomation(const char* value) {
    if (value == nullptr)
        return std::nullopt;
    const std::string_view text = value;
    if (text == "update")
        return UpdateAutomation{};
    constexpr std::string_view prefix = "update@127.0.0.1:";
    if (!text.starts_with(prefix))
        return std::nullopt;
    const std::string_view port = text.substr(prefix.size());
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || port.starts_with('0') ||
        number < 1 || number > 65535)
        return std::nullopt;
    return UpdateAutomation{std::string(text.substr(std::string_view("update@").size()))};
}

}  // namespace lumora
