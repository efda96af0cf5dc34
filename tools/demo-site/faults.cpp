/*
 * Turns the command-line text of a fault rule into a FaultRule and finds which rule hits a
 * request. parseFaultRule splits the text at its first colon and then at commas, maps names
 * through parseResource and parseKind, and passes each key=value to applyOption, which checks
 * ranges; any failure yields no rule. findFault tries rules in vector order, so the first match
 * wins.
 */
#include "tools/demo-site/faults.h"

#include <charconv>

namespace lumora::demo {

namespace {

// Succeeds only when the whole text is one number of Value's type: "12x", an empty text or an
// out-of-range value all fail.
template <typename Value>
bool parseNumber(std::string_view text, Value& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::optional<Resource> parseResource(std::string_view name) {
    if (name == "listing")
        return Resource::listing;
    if (name == "cover")
        return Resource::cover;
    if (name == "archive")
        return Resource::archive;
    if (name == "text")
        return Resource::textPage;
    return std::nullopt;
}

std::optional<FaultKind> parseKind(std::string_view name) {
    if (name == "truncate")
        return FaultKind::truncate;
    if (name == "slow")
        return FaultKind::slow;
    if (name == "error")
        return FaultKind::errorStatus;
    if (name == "short")
        return FaultKind::shortPage;
    if (name == "missing-marker")
        return FaultKind::missingMarker;
    if (name == "cut")
        return FaultKind::cutArchive;
    if (name == "html")
        return FaultKind::htmlArchive;
    return std::nullopt;
}

// The value is stored before its range is checked, so a rejected option can leave the field
// changed; the caller then drops the whole rule. A key given twice keeps its last value; unknown
// keys fail.
bool applyOption(FaultRule& rule, std::string_view key, std::string_view value) {
    if (key == "every")
        return parseNumber(value, rule.every) && rule.every > 0;
    if (key == "page")
        return parseNumber(value, rule.page) && rule.page >= 0;
    if (key == "status")
        return parseNumber(value, rule.status) && rule.status >= 100;
    // keep must lie in [0, 1): 0.5 sends half the body, while 1 would send it whole.
    if (key == "keep") {
        return parseNumber(value, rule.keepFraction) && rule.keepFraction >= 0 &&
               rule.keepFraction < 1;
    }
    if (key == "chunk")
        return parseNumber(value, rule.chunkBytes) && rule.chunkBytes > 0;
    if (key == "delay")
        return parseNumber(value, rule.delayMs) && rule.delayMs >= 0;
    if (key == "marker") {
        rule.marker = std::string(value);
        return !value.empty();
    }
    return false;
}

}  // namespace

bool faultApplies(const FaultRule& rule, Resource resource, int selector) {
    if (rule.resource != resource)
        return false;
    // A listing rule with page above 0 ignores every: "listing:short,page=2" hits page 2 only.
    // Otherwise every=3 hits selectors 3, 6, 9 and also 0, since 0 % 3 is 0.
    if (resource == Resource::listing && rule.page > 0)
        return selector == rule.page;
    return rule.every > 0 && selector % rule.every == 0;
}

const FaultRule* findFault(const std::vector<FaultRule>& rules, Resource resource, int selector) {
    for (const FaultRule& rule : rules) {
        if (faultApplies(rule, resource, selector))
            return &rule;
    }
    return nullptr;
}

std::optional<FaultRule> parseFaultRule(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto resource = parseResource(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // With no options comma is npos, and substr(0, npos) takes the whole rest as the kind name.
    size_t comma = rest.find(',');
    const auto kind = parseKind(rest.substr(0, comma));
    if (!resource || !kind)
        return std::nullopt;
    const bool listingOnly = *kind == FaultKind::shortPage || *kind == FaultKind::missingMarker;
    if (listingOnly && *resource != Resource::listing)
        return std::nullopt;
    const bool archiveOnly = *kind == FaultKind::cutArchive || *kind == FaultKind::htmlArchive;
    if (archiveOnly && *resource != Resource::archive)
        return std::nullopt;
    FaultRule rule;
    rule.resource = *resource;
    rule.kind = *kind;
    // Each pass steps past one comma and reads up to the next; "archive:slow,delay=50,chunk=1024"
    // sets delayMs 50, then chunkBytes 1024. A trailing comma leaves an option with no '=' and
    // rejects the rule.
    while (comma != std::string_view::npos) {
        rest = rest.substr(comma + 1);
        comma = rest.find(',');
        const std::string_view option = rest.substr(0, comma);
        const size_t equals = option.find('=');
        if (equals == std::string_view::npos ||
            !applyOption(rule, option.substr(0, equals), option.substr(equals + 1))) {
            return std::nullopt;
        }
    }
    return rule;
}

}  // namespace lumora::demo
