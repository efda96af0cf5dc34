/*
 * Builds the lumora-harvest command line with CLI11: Chinese help text and labels, each option
 * bound to a HarvestOptions field, validators that answer in Chinese, and the parser's English
 * errors rewritten in Chinese. parseCommandLine returns either options to run with or an exit
 * status with the text to print. resolveCategory and categoryList read the site profile's category
 * tables, so a category can be named or numbered as --list-categories prints it.
 */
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
    "把电子书网站的一个分类采集到 Lumora 书库，与批量版的“采集”按钮相同：先取列表的第 1 页\n"
    "到第 --pages 页，再取每篇小说的压缩文件、封面和简介并记入书库，已有的小说不再下载。\n"
    "Lumora 的书库浏览器显示采集到的小说。";

constexpr const char* kFooter =
    "书库文件夹:\n"
    "  程序所在的文件夹可写时就在程序旁边（便携文件夹），否则是 $XDG_DATA_HOME/Lumora\n"
    "  （默认 ~/.local/share/Lumora），与 Lumora 本身相同。\n"
    "\n"
    "输出:\n"
    "  列表页、小说、消息以及最后每个下载失败的“下载失败：标题（原因）”都写到标准错误。\n"
    "  标准输出只有总结句；用 --json 时只有 JSON（UTF-8），一行一个对象：每篇小说一个\n"
    "  {\"type\":\"novel\", \"title\", \"author\", \"kind\", \"category\", \"result\": "
    "\"stored\"、\n"
    "   \"present\" 或 \"failed\", \"reason\"（失败时）, \"archive\": 其路径, \"bytes\"}，\n"
    "  最后无论运行怎样结束都有一个 {\"type\":\"summary\", \"found\", \"present\", \"stored\",\n"
    "  \"failed\", \"interrupted\", \"exit\": 退出状态, \"error\": 无法开始时的消息}。\n"
    "  用 --check 时：每个不完整的压缩文件一个 {\"type\":\"archive\", \"archive\", \"reason\"}，\n"
    "  然后是 {\"type\":\"summary\", \"checked\", \"broken\", \"exit\"}。\n"
    "\n"
    "退出状态:\n"
    "  0    下载的每篇小说都完整保存了\n"
    "  2    命令行有误\n"
    "  3    有些下载失败（其余的已在书库中）\n"
    "  4    无法连接网站：列表第 1 页没有取到\n"
    "  5    无法创建书库文件夹\n"
    "  6    无法写入缓存文件夹（磁盘已满，或“缓存”不是文件夹）\n"
    "  7    --export-epub 没有写出电子书（没有这篇小说、压缩文件不完整或无法写入）\n"
    "  8    --check 发现了不完整的压缩文件\n"
    "  130  按 Ctrl+C 停止，已保存的小说保留；程序以 SIGINT 结束\n"
    "  143  被 SIGTERM（Windows：Ctrl+Break、关闭控制台窗口）停止，已保存的小说保留；\n"
    "       程序以 SIGTERM 结束\n"
    "\n"
    "示例:\n"
    "  lumora-harvest --kind 完本 --category 玄幻小说 --pages 2\n"
    "  lumora-harvest --export-epub 书名 --output 书名.epub";

constexpr const char* kSeeHelp = "运行 lumora-harvest --help 查看全部选项。\n";

// The first option name in a text of the parser ("--pages", "-c"), without what follows it.
std::string optionIn(const std::string& text) {
    // The name runs from the first '-' up to a space, colon, comma or '=', so "--pages: ..." gives
    // "--pages"; a text without '-' gives an empty name.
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
        // Keeps the part of the message after its first ": ", or the whole message when it has
        // none.
        return "多余的参数：" + (colon == std::string::npos ? text : text.substr(colon + 2));
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // The kinds of mismatch are told apart by words of the parser's English message; anything
        // else counts as a missing value.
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
    // Without an option name in the message, a conversion error falls through to the last, general
    // message.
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
    // The parser's own words in Chinese: its labels, the options' group and its two flags.
    app.get_formatter()->column_width(28);
    app.get_formatter()->label("Usage", "用法");
    app.get_formatter()->label("OPTIONS", "选项");
    app.get_formatter()->label("Excludes", "不能同时使用");
    app.option_defaults()->group("选项");
    app.set_help_flag("-h,--help", "显示本帮助并结束");
    app.set_version_flag("--version", std::string("lumora-harvest ") + programVersion(),
                         "显示程序的版本并结束");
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
                                       "种类：完本（finished，默认）或 连载中（ongoing）")
                            ->transform(kindWords)
                            ->option_text("KIND");
    app.add_option("-c,--category", options.category,
                   "分类：名称（玄幻小说）或 --list-categories 列出的编号")
        ->option_text("NAME|N");
    app.add_option("-p,--pages", options.pages, "要取的列表页数（默认 1）")
        ->check(wholeNumberIn(1, 1000000))
        ->option_text("N");
    // --overwrite binds no variable, since overwriting is the default. Only --no-overwrite changes
    // options.overwrite, and it wins when both are given.
    bool keepPresent = false;
    const std::string overwriteText = "再次下载已有的连载中小说（默认）";
    app.add_flag("--overwrite", overwriteText);
    app.add_flag("--no-overwrite", keepPresent, "保留已有的连载中小说");
    app.add_option("-d,--delay", options.responseDelay, "每页、每篇小说之后停顿的毫秒数（默认 1）")
        ->check(wholeNumberIn(0, 60000))
        ->option_text("MS");
    CLI::Option* transfers =
        app.add_option("-t,--transfers", options.transfers,
                       "最多同时进行的下载，1 到 64（默认：site.ini 所设，否则 4）")
            ->check(wholeNumberIn(1, 64))
            ->option_text("N");
    app.add_option("-l,--library", options.library, "书库文件夹（运行目录）；不存在时创建")
        ->option_text("DIR");
    app.add_option("--site", options.site, "代替网站所有主机作答的一个服务器，优先于 site.ini")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return validHostValue(value) ? std::string() : "不是主机地址：" + value;
            },
            "", "host"))
        ->option_text("[https://]HOST[:PORT]");
    bool quiet = false;
    bool verbose = false;
    CLI::Option* quietFlag = app.add_flag("-q,--quiet", quiet, "只说错误、下载失败的小说和总结");
    // -q and -v exclude each other, so the verbosity chosen below never has both set.
    app.add_flag("-v,--verbose", verbose, "每篇小说的结果各占一行，附压缩文件的字节数或失败的原因")
        ->excludes(quietFlag);
    app.add_flag("--json", options.json, "在标准输出写 JSON 行，代替总结句（见下面的“输出”）");
    app.add_flag("--list-categories", options.listCategories,
                 "列出 --kind 的分类（没有 --kind 时两个种类的都列出）后结束");
    app.add_flag("--check", options.check,
                 "把书库（或 --kind、--category 所指部分）的每个压缩文件读到末尾，列出不完整的"
                 "后结束；不下载也不删除任何文件");
    app.add_option("--export-epub", options.exportEpub,
                   "把小说 TITLE 导出为 EPUB 电子书（--kind、--category 缩小查找范围）")
        ->option_text("TITLE");
    app.add_option("--output", options.output,
                   "EPUB 电子书的文件（默认：当前文件夹中的 TITLE.epub）")
        ->option_text("FILE");

    // The handler's text is what app.exit writes for a parse error, followed by the pointer to
    // --help.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return chineseParseError(error) + "\n" + kSeeHelp;
    });

    // The pointers refer into arguments, which outlive the parse; arguments[0] stands as the
    // program name.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    // --json is looked for before parsing, up to a "--" separator, so a command line that fails to
    // parse can still end with the JSON summary object. Only the exact word "--json" counts here.
    for (size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i)
        result.json |= arguments[i] == "--json";
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        std::ostringstream out, err;
        // app.exit returns 0 for --help and --version, whose text goes to out, so they end with
        // kExitStored; every other parse error ends with kExitUsage.
        const int status = app.exit(error, out, err);
        result.output = out.str();
        result.error = err.str();
        result.exitStatus = status == 0 ? kExitStored : kExitUsage;
        return result;
    }
    // count() tells whether the option appeared at all, since the default value alone cannot show
    // that it was given.
    options.kindGiven = kind->count() > 0;
    options.transfersGiven = transfers->count() > 0;
    options.overwrite = !keepPresent;
    options.verbosity = quiet ? Verbosity::quiet : verbose ? Verbosity::verbose : Verbosity::normal;
    // Only a harvest needs a category; listing, checking and exporting work without one.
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
    // One to four digits are read as a number counted from 1, so "3" gives index 2. "0" or a
    // number past the table gives nothing, without being tried as a name. Five or more digits are
    // looked up as a name.
    if (!text.empty() && text.size() <= 4 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = std::stoi(text);
        if (number >= 1 && number <= static_cast<int>(table.size()))
            return number - 1;
        return std::nullopt;
    }
    // Names are compared as GBK bytes, so a text with no GBK form, or an empty text, matches
    // nothing.
    const auto name = utf8ToGbk(text);
    if (!name || name->empty())
        return std::nullopt;
    for (size_t i = 0; i < table.size(); ++i) {
        // The first entry with that name wins.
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
    // Kinds are listed finished first, then ongoing, each under its kind word.
    for (const CategoryKind each : {CategoryKind::finished, CategoryKind::ongoing}) {
        if (kind && *kind != each)
            continue;
        out << gbkToUtf8Lenient(kindWord(each).bytes()) << '\n';
        const std::vector<Category>& table = profile.categories(each);
        for (size_t i = 0; i < table.size(); ++i) {
            // Numbers below 10 get one more space so that one- and two-digit numbers line up: "
            // 3  ..." and "  12  ...".
            out << (i + 1 < 10 ? "   " : "  ") << i + 1 << "  "
                << gbkToUtf8Lenient(table[i].name.bytes()) << '\n';
        }
    }
    return out.str();
}

}  // namespace lumora
