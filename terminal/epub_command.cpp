/*
 * Carries out --export-epub. The title and any --category are turned into the library's GBK names,
 * the novel is looked up in the library of the run directory, and its archive is written as an
 * EPUB at an absolute GBK path. Each failure prints a message on standard error and gives
 * kExitNotExported, except an unknown category, which gives kExitUsage.
 */
#include "terminal/epub_command.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/gbk.h"
#include "library/epub_export.h"
#include "library/novel_lookup.h"

namespace lumora {

namespace {

void print(std::FILE* out, const std::string& text) {
    std::fputs(text.c_str(), out);
}

// The category's name from --category: in the kind given, else in either kind's table.
std::optional<ByteText> categoryName(const SiteProfile& profile, const HarvestOptions& options) {
    // Without --kind the finished table is tried before the ongoing one, so a number or name that
    // fits both resolves in the finished table.
    for (const CategoryKind kind : {CategoryKind::finished, CategoryKind::ongoing}) {
        if (options.kindGiven && kind != options.kind)
            continue;
        if (const auto index = resolveCategory(profile, kind, options.category))
            return profile.category(kind, *index).name;
    }
    return std::nullopt;
}

// The book's path as GBK text, made absolute; nothing when it has no GBK form.
std::optional<ByteText> outputPath(const HarvestOptions& options) {
    namespace fs = std::filesystem;
    const std::string given =
        options.output.empty() ? options.exportEpub + ".epub" : options.output;
    std::error_code error;
    const fs::path absolute =
        fs::absolute(fs::path(std::u8string(given.begin(), given.end())), error);
    if (error)
        return std::nullopt;
    const std::u8string text = absolute.lexically_normal().u8string();
    const auto name = utf8ToGbk(std::string(text.begin(), text.end()));
    if (!name)
        return std::nullopt;
    return ByteText(*name);
}

}  // namespace

int exportEpubBook(const HarvestOptions& options, const ByteText& runDirectory) {
    const SiteProfile profile;
    const auto title = utf8ToGbk(options.exportEpub);
    // An empty GBK title is refused as well, so findNovel is never asked for a nameless novel.
    if (!title || title->empty()) {
        print(stderr, "lumora-harvest: 书库中没有《" + options.exportEpub +
                          "》：这个标题无法用 GBK 表示。\n");
        return kExitNotExported;
    }
    ByteText category;
    if (!options.category.empty()) {
        const auto name = categoryName(profile, options);
        if (!name) {
            print(stderr,
                  "lumora-harvest: no category " + options.category + " (see --list-categories)\n");
            return kExitUsage;
        }
        category = *name;
    }
    const LibraryLayout layout(runDirectory);
    const auto novel =
        findNovel(layout, profile, ByteText(*title),
                  options.kindGiven ? std::optional(options.kind) : std::nullopt, category);
    if (!novel) {
        print(stderr, "lumora-harvest: 书库 " + gbkToUtf8Lenient(layout.libraryDir().bytes()) +
                          (options.kindGiven || !category.empty() ? " 的所选类别" : "") +
                          "中没有《" + options.exportEpub + "》，没有写入任何文件。\n");
        return kExitNotExported;
    }
    const auto output = outputPath(options);
    if (!output) {
        print(stderr, "lumora-harvest: the output path has no GBK form\n");
        return kExitNotExported;
    }
    const EpubExport result = exportNovelEpub(layout, *novel, *output);
    const bool written = result.state == EpubExportState::written;
    // Only a written book reports on standard output; otherwise the export's message goes to
    // standard error.
    print(written ? stdout : stderr, result.message + "\n");
    return written ? kExitStored : kExitNotExported;
}

}  // namespace lumora
