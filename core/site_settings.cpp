/*
 * Reads a small INI text into host and network settings, all or nothing. parseSiteSettings checks
 * that the whole text is UTF-8, then walks it line by line: headers switch between [site] and
 * [network], site values pass through hostValue and are held aside, network values go through a
 * range table into a working copy. Only after the last line are the held hosts merged over the
 * defaults, so any fault can return the untouched defaults with its line number.
 */
#include "core/site_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace lumora {

namespace {

// Only space, tab, CR and LF count as blanks, so a CRLF file's lines lose their CR here.
std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string result(text);
    // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F; keys and section
    // names thus compare without regard to ASCII case.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Well-formed UTF-8 without overlong forms or surrogates, as the file must be.
bool validUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int length = 0;
        unsigned value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(length) > text.size())
            return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Indexed by length: E0 80 80 decodes to 0, under 0x800, and is refused as overlong; ED A0
        // 80 decodes to 0xD800, a surrogate, and is refused too.
        const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += static_cast<size_t>(length);
    }
    return true;
}

std::optional<int> wholeNumber(std::string_view text, int least, int most) {
    int value = 0;
    // from_chars takes no leading blank or plus sign and reports a value beyond int as an error,
    // and the end test refuses trailing bytes, so "80x" and "99999999999" both fail; a leading
    // minus parses and is then caught by the range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least ||
        value > most)
        return std::nullopt;
    return value;
}

bool hostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// host or host:port; a literal IPv6 address is written in brackets.
bool validAuthority(std::string_view text) {
    std::string_view host = text;
    std::string_view port;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        // close < 3 refuses "[]" and "[:]", so the shortest accepted address is "[::]".
        if (close == std::string_view::npos || close < 3)
            return false;
        const std::string_view address = text.substr(1, close - 1);
        if (!std::all_of(address.begin(), address.end(), [](char c) {
                return c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                       (c >= 'A' && c <= 'F');
            }))
            return false;
        const std::string_view rest = text.substr(close + 1);
        // After the bracket only nothing or ":port" may follow; "[::1]:" has an empty port and is
        // refused.
        if (!rest.empty() && !rest.starts_with(':'))
            return false;
        host = text.substr(0, close + 1);
        port = rest.empty() ? rest : rest.substr(1);
        if (!rest.empty() && port.empty())
            return false;
    } else {
        // The first colon splits host from port, so "a:1:2" leaves the port "1:2", which
        // wholeNumber refuses.
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (port.empty())
                return false;
        }
        if (host.empty() || host.front() == '.' || host.front() == '-' ||
            !std::all_of(host.begin(), host.end(), hostNameCharacter))
            return false;
    }
    // The port must be 1 to 65535; "host:0" and "host:70000" fail.
    return port.empty() || wholeNumber(port, 1, 65535).has_value();
}

// The value as the site profile takes it: host[:port] for plain http, https:// kept.
std::optional<std::string> hostValue(std::string_view text) {
    const std::string lowered = lower(text.substr(0, std::min<size_t>(text.size(), 8)));
    if (lowered.starts_with("https://")) {
        const std::string_view authority = text.substr(8);
        if (!validAuthority(authority))
            return std::nullopt;
        // The scheme is rewritten in lowercase because SiteProfile's origin recognises only that
        // spelling.
        return "https://" + std::string(authority);
    }
    if (lowered.starts_with("http://"))
        text = text.substr(7);
    if (!validAuthority(text))
        return std::nullopt;
    return std::string(text);
}

// Values never hold ';' or '#', so a comment may follow one on its line.
std::string_view withoutComment(std::string_view value) {
    // "books.example.com ; main" gives "books.example.com"; without ';' or '#' find_first_of
    // yields npos and the whole value is kept.
    return trim(value.substr(0, value.find_first_of(";#")));
}

}  // namespace

bool validHostValue(std::string_view text) {
    return hostValue(text).has_value();
}

SiteSettings parseSiteSettings(std::string_view text, const SiteHosts& defaults,
                               const NetworkSettings& networkDefaults) {
    // Every fault returns a copy of this, so neither the held hosts nor the working network copy
    // reach a refused result.
    SiteSettings refused{defaults, networkDefaults, std::nullopt};
    const auto fail = [&refused](int line, std::string what) {
        refused.error = SettingsError{line, std::move(what)};
        return refused;
    };
    if (!validUtf8(text))
        return fail(0, "不是 UTF-8 文本");
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);

    std::optional<std::string> all;  // hosts=, which each host of its own overrides
    std::optional<std::string> catalogue, cover, textHost, download, update;
    NetworkSettings network = networkDefaults;
    std::string section;
    int lineNumber = 0;
    // The lineNumber == 0 test lets an empty text pass through once; a final newline ends the loop
    // without counting an empty last line.
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // The last line has no '\n', so npos takes the rest and leaves text empty.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // Anything after ']' but blanks or a comment refuses the header; "[site] ; hosts" is
            // accepted.
            if (close == std::string_view::npos || !withoutComment(line.substr(close + 1)).empty())
                return fail(lineNumber, "节名的写法不对：" + std::string(line));
            // Trimmed and lowercased, so "[ Site ]" counts as site.
            section = lower(trim(line.substr(1, close - 1)));
            if (section != "site" && section != "network")
                return fail(lineNumber, "未知的节 [" + std::string(line.substr(1, close - 1)) +
                                            "]（只有 [site] 和 [network]）");
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return fail(lineNumber, "不是“键 = 值”的一行：" + std::string(line));
        const std::string_view rawKey = trim(line.substr(0, equals));
        const std::string key = lower(rawKey);
        const std::string_view value = withoutComment(line.substr(equals + 1));
        // A key line before any header has no section to belong to.
        if (section.empty())
            return fail(lineNumber, "键 " + std::string(rawKey) + " 不在 [site] 或 [network] 节中");

        if (section == "site") {
            // A repeated key overwrites its earlier value, so the last one in the text wins.
            std::optional<std::string>* target = key == "hosts"       ? &all
                                                 : key == "catalogue" ? &catalogue
                                                 : key == "cover"     ? &cover
                                                 : key == "text"      ? &textHost
                                                 : key == "download"  ? &download
                                                 : key == "update"    ? &update
                                                                      : nullptr;
            if (!target)
                return fail(lineNumber,
                            "[site] 中未知的键 " + std::string(rawKey) +
                                "（可用 hosts、catalogue、cover、text、download、update）");
            auto host = hostValue(value);
            if (!host)
                return fail(lineNumber, std::string(rawKey) + " 的值“" + std::string(value) +
                                            "”不是 主机、主机:端口、http://主机[:端口] 或 "
                                            "https://主机[:端口]");
            *target = std::move(*host);
            continue;
        }

        struct Range {
            const char* key;
            int* field;
            int least;
            int most;
        };
        // Each field points into the working copy network, which reaches the result only if no
        // line fails.
        const Range ranges[] = {
            {"transfers", &network.transfers, 1, 64},
            {"tries", &network.tries, 1, 10},
            {"pause_ms", &network.pauseMs, 0, 60000},
            {"archive_limit_mb", &network.archiveLimitMb, 1, 1048576},
            {"low_speed_bytes", &network.lowSpeedBytes, 1, 104857600},
            {"low_speed_seconds", &network.lowSpeedSeconds, 1, 3600},
        };
        const Range* range = nullptr;
        for (const Range& r : ranges) {
            if (key == r.key)
                range = &r;
        }
        if (!range)
            return fail(lineNumber,
                        "[network] 中未知的键 " + std::string(rawKey) +
                            "（可用 transfers、tries、pause_ms、archive_limit_mb、low_speed_bytes、"
                            "low_speed_seconds）");
        // An empty value fails here as well, since wholeNumber refuses empty text.
        const auto number = wholeNumber(value, range->least, range->most);
        if (!number)
            return fail(lineNumber, std::string(rawKey) + " 的值“" + std::string(value) + "”应为 " +
                                        std::to_string(range->least) + " 到 " +
                                        std::to_string(range->most) + " 的整数");
        *range->field = *number;
    }

    SiteSettings settings{defaults, network, std::nullopt};
    // A host's own key beats hosts= whatever the line order: "cover = a" then "hosts = b" leaves
    // cover a and the other four b; with neither, the default stays.
    const auto pick = [&all](const std::optional<std::string>& own, std::string& host) {
        if (own)
            host = *own;
        else if (all)
            host = *all;
    };
    pick(catalogue, settings.hosts.catalogue);
    pick(cover, settings.hosts.cover);
    pick(textHost, settings.hosts.text);
    pick(download, settings.hosts.download);
    pick(update, settings.hosts.update);
    return settings;
}

std::string settingsErrorMessage(const std::string& file, const SettingsError& error) {
    std::string where = file;
    if (error.line > 0)
        where += " 第" + std::to_string(error.line) + "行";
    return "站点设置有误（" + where + "）：" + error.what + "。本次使用默认设置。";
}

}  // namespace lumora
