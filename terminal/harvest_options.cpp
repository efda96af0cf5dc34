#include "terminal/harvest_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

#include "core/gbk.h"
#include "core/site_settings.h"
#include "platform/program_version.h"

namespace lumora {

namespace {

constexpr const char* kDescription =
    "Harvests one category of the e-book site into the Lumora library, as the batch edition's\n"
    "harvest button does: listing pages 1 to --pages, then every novel's archive, cover,\n"
    "synopsis and record unless the novel is present already. The library browser of Lumora\n"
    "shows what it harvested.";

constexpr const char* kFooter =
    "Library folder: beside the program when that folder may be written (a portable folder),\n"
    "else $XDG_DATA_HOME/Lumora (default ~/.local/share/Lumora), as for Lumora itself.\n"
    "\n"
    "Output: the listing pages, the novels, messages and, at the end, every failed download\n"
    "as \"下载失败：TITLE（REASON）\" go to standard error. Standard output holds only the\n"
    "summary sentence, or with --json only JSON (UTF-8), one object a line: per novel\n"
    "  {\"type\":\"novel\", \"title\", \"author\", \"kind\", \"category\", \"result\": "
    "\"stored\",\n"
    "   \"present\" or \"failed\", \"reason\" (when failed), \"archive\": its path, \"bytes\"}\n"
    "and at the end, whatever ends the run, {\"type\":\"summary\", \"found\", \"present\",\n"
    "  \"stored\", \"failed\", \"interrupted\", \"exit\": the exit status, \"error\": the message\n"
    "  when the run could not start}. With --check: {\"type\":\"archive\", \"archive\",\n"
    "  \"reason\"} per archive that is not whole, then {\"type\":\"summary\", \"checked\",\n"
    "  \"broken\", \"exit\"}.\n"
    "\n"
    "Exit status:\n"
    "  0    every novel downloaded was stored whole\n"
    "  2    wrong command line\n"
    "  3    some downloads failed (the others are in the library)\n"
    "  4    the site could not be reached: listing page 1 did not come\n"
    "  5    the library folder cannot be created\n"
    "  6    the cache folder cannot be written (a full disk, or 缓存 is not a folder)\n"
    "  7    --export-epub wrote no book (no such novel, its archive not whole, not written)\n"
    "  8    --check found an archive that is not whole\n"
    "  130  stopped by Ctrl+C after the novels stored so far: the program ends by SIGINT\n"
    "  143  stopped by SIGTERM after the novels stored so far: it ends by SIGTERM\n"
    "\n"
    "Example: lumora-harvest --kind 完本 --category 玄幻小说 --pages 2\n"
    "         lumora-harvest --export-epub 书名 --output 书名.epub";

constexpr const char* kSeeHelp = "运行 lumora-harvest --help 查看全部选项。\n";

// The first option name in a text of the parser ("--pages", "-c"), without what follows it.
std::string optionIn(const std::string& text) {
    const size_t start = text.find('-');
    if (start == std::string::npos)
        return "";
    const size_t end = text.find_first_of(" :,=", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The parser's own English messages in the program's language. The validators of the options
// below say theirs in Chinese already; the parser puts the option's name before them.
std::string chineseParseError(const CLI::Error& error) {
    const std::string text = error.what();
    const std::string option = optionIn(text);
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const size_t colon = text.find(": ");
        return "多余的参数：" + (colon == std::string::npos ? text : text.substr(colon + 2));
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        if (text.find("flag override") != std::string::npos)
            return "选项 " + option + " 不带值";
        if (text.find("At Most") != std::string::npos)
            return "选项 " + option + " 的值太多";
        return "选项 " + option + " 缺少值";
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        const size_t excludes = text.find(" excludes ");
        if (excludes != std::string::npos)
            return text.substr(0, excludes) + " 与 " + text.substr(excludes + 10) + " 不能同时使用";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr && !option.empty())
        return "选项 " + option + " 的值无法使用";
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr)
        return text;
    return "命令行有误：" + text;
}

// A validator of a whole number within [low, high]; the text is checked first, so that "abc"
// is not a number rather than a number out of range.
CLI::Validator wholeNumberIn(long long low, long long high) {
    return CLI::Validator(
        [low, high](std::string& value) -> std::string {
            const std::string_view magnitude =
                std::string_view(value).substr(value.starts_with('-') ? 1 : 0);
            const bool digits =
                !magnitude.empty() && std::all_of(magnitude.begin(), magnitude.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; });
            if (!digits)
                return "“" + value + "”不是整数";
            const bool inRange =
                magnitude.size() <= 12 && std::stoll(value) >= low && std::stoll(value) <= high;
            return inRange ? std::string()
                           : value + " 超出范围（" + std::to_string(low) + " 到 " +
                                 std::to_string(high) + "）";
        },
        "", "number");
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CLI::App app(kDescription, "lumora-harvest");
    app.footer(kFooter);
    app.get_formatter()->column_width(28);
    app.set_version_flag("--version", std::string("lumora-harvest ") + programVersion());
    HarvestOptions options;
    ParsedCommandLine result;

    // The kind by its word in either language; the option then holds the enumerator's number.
    const CLI::Validator kindWords(
        [](std::string& value) -> std::string {
            if (value == "finished" || value == "完本") {
                value = "0";
            } else if (value == "ongoing" || value == "连载中") {
                value = "1";
            } else {
                return "种类只能是 finished、ongoing、完本 或 连载中，不是“" + value + "”";
            }
            return {};
        },
        "", "kind");
    CLI::Option* kind = app.add_option("-k,--kind", options.kind,
                                       "finished (完本, the default) or ongoing (连载中)")
                            ->transform(kindWords)
                            ->option_text("KIND");
    app.add_option("-c,--category", options.category,
                   "category: its name (玄幻小说) or its number in --list-categories")
        ->option_text("NAME|N");
    app.add_option("-p,--pages", options.pages, "listing pages to fetch (default 1)")
        ->check(wholeNumberIn(1, 1000000))
        ->option_text("N");
    bool keepPresent = false;
    const std::string overwriteText = "download present ongoing novels again (the default)";
    app.add_flag("--overwrite", overwriteText);
    app.add_flag("--no-overwrite", keepPresent, "keep ongoing novels that are present");
    app.add_option("-d,--delay", options.responseDelay,
                   "pause after each page and novel, in milliseconds (default 1)")
        ->check(wholeNumberIn(0, 60000))
        ->option_text("MS");
    CLI::Option* transfers =
        app.add_option("-t,--transfers", options.transfers,
                       "downloads in flight at most, 1 to 64 (default: site.ini's, else 4)")
            ->check(wholeNumberIn(1, 64))
            ->option_text("N");
    app.add_option("-l,--library", options.library,
                   "library folder (run directory); created when missing")
        ->option_text("DIR");
    app.add_option("--site", options.site,
                   "one server that answers for all of the site's hosts, over site.ini's")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return validHostValue(value) ? std::string() : "不是主机地址：" + value;
            },
            "", "host"))
        ->option_text("[https://]HOST[:PORT]");
    bool quiet = false;
    bool verbose = false;
    CLI::Option* quietFlag =
        app.add_flag("-q,--quiet", quiet, "say only errors, the failed downloads and the summary");
    app.add_flag("-v,--verbose", verbose,
                 "say every novel's result on a line of its own, with its archive's size in "
                 "bytes or the reason it failed")
        ->excludes(quietFlag);
    app.add_flag("--json", options.json,
                 "write JSON lines to standard output in place of the summary sentence "
                 "(see Output below)");
    app.add_flag("--list-categories", options.listCategories,
                 "print the categories of --kind (or of both kinds) and end");
    app.add_flag("--check", options.check,
                 "read every archive of the library (or of --kind, --category) to its end, "
                 "print those that are not whole and end; nothing is downloaded or deleted");
    app.add_option("--export-epub", options.exportEpub,
                   "export the novel TITLE as an EPUB book (--kind, --category narrow)")
        ->option_text("TITLE");
    app.add_option("--output", options.output,
                   "the EPUB book's file (default: TITLE.epub in the current folder)")
        ->option_text("FILE");

    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return chineseParseError(error) + "\n" + kSeeHelp;
    });

    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    for (size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i)
        result.json |= arguments[i] == "--json";
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        std::ostringstream out, err;
        const int status = app.exit(error, out, err);
        result.output = out.str();
        result.error = err.str();
        result.exitStatus = status == 0 ? kExitStored : kExitUsage;
        return result;
    }
    options.kindGiven = kind->count() > 0;
    options.transfersGiven = transfers->count() > 0;
    options.overwrite = !keepPresent;
    options.verbosity = quiet ? Verbosity::quiet : verbose ? Verbosity::verbose : Verbosity::normal;
    if (!options.listCategories && !options.check && options.exportEpub.empty() &&
        options.category.empty()) {
        result.error = std::string("缺少 --category（分类见 --list-categories）\n") + kSeeHelp;
        result.exitStatus = kExitUsage;
        return result;
    }
    result.options = options;
    return result;
}

std::optional<int> resolveCategory(const SiteProfile& profile, CategoryKind kind,
                                   const std::string& text) {
    const std::vector<Category>& table = profile.categories(kind);
    if (!text.empty() && text.size() <= 4 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = std::stoi(text);
        if (number >= 1 && number <= static_cast<int>(table.size()))
            return number - 1;
        return std::nullopt;
    }
    const auto name = utf8ToGbk(text);
    if (!name || name->empty())
        return std::nullopt;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].name.bytes() == *name)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::string noCategoryMessage(CategoryKind kind, const std::string& text) {
    return "没有这个分类：" + text + "（" + gbkToUtf8Lenient(kindWord(kind).bytes()) +
           "）。分类见 --list-categories。";
}

std::string categoryList(const SiteProfile& profile, std::optional<CategoryKind> kind) {
    std::ostringstream out;
    for (const CategoryKind each : {CategoryKind::finished, CategoryKind::ongoing}) {
        if (kind && *kind != each)
            continue;
        out << gbkToUtf8Lenient(kindWord(each).bytes())
            << (each == CategoryKind::finished ? " (finished)\n" : " (ongoing)\n");
        const std::vector<Category>& table = profile.categories(each);
        for (size_t i = 0; i < table.size(); ++i) {
            out << (i + 1 < 10 ? "   " : "  ") << i + 1 << "  "
                << gbkToUtf8Lenient(table[i].name.bytes()) << '\n';
        }
    }
    return out.str();
}

}  // namespace lumora
