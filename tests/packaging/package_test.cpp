// The two packages as a user gets them, made by cpack from this build: the .deb's files and
// dependencies, and the portable folder unpacked into a temporary folder and run from there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/site_settings.h"
#include "tests/support/temporary_directory.h"
#include "tests/terminal/child_program.h"
#include "tools/demo-site/demo_site.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Runs a command to its end; its standard output, or nothing when it failed.
std::optional<std::string> run(const std::string& program, const std::vector<std::string>& args,
                               const std::string& outputStem) {
    fixture::ChildProgram child(program, args, outputStem);
    if (child.wait(std::chrono::minutes(3)) != 0) {
        ADD_FAILURE() << program << " failed: " << child.errors();
        return std::nullopt;
    }
    return child.output();
}

// The one file cpack made with the generator, in a folder of its own.
std::string makePackage(const fixture::TemporaryDirectory& temp, const std::string& generator,
                        const std::string& extension) {
    const std::string folder = temp.native(generator);
    if (!run(LUMORA_CPACK, {"-G", generator, "--config", LUMORA_CPACK_CONFIG, "-B", folder},
             temp.native("cpack-" + generator)))
        return {};
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().string().ends_with(extension))
            return entry.path().string();
    }
    ADD_FAILURE() << "no " << extension << " in " << folder;
    return {};
}

std::set<std::string> lines(const std::string& text) {
    std::set<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.insert(line);
    return result;
}

TEST(DebianPackage, InstallsTheProgramsMenuEntriesIconsAndReadme) {
    fixture::TemporaryDirectory temp;
    const std::string deb = makePackage(temp, "DEB", ".deb");
    ASSERT_FALSE(deb.empty());

    // dpkg-deb -c lists "mode owner size date time ./path"; the paths are what matter.
    const auto listing = run("/usr/bin/dpkg-deb", {"-c", deb}, temp.native("contents"));
    ASSERT_TRUE(listing);
    std::set<std::string> paths;
    for (const std::string& line : lines(*listing))
        paths.insert(line.substr(line.find("./") + 1));
    std::vector<std::string> expected = {
        "/usr/lib/lumora/Lumora",
        "/usr/lib/lumora/Lumora-单本版",
        "/usr/lib/lumora/lumora-harvest",
        "/usr/share/applications/lumora.desktop",
        "/usr/share/applications/lumora-single.desktop",
        "/usr/share/doc/lumora/README.md",
        "/usr/share/doc/lumora/copyright",
        "/usr/share/doc/lumora/changelog.Debian.gz",
        "/usr/share/man/man1/lumora.1.gz",
        "/usr/share/man/man1/lumora-single.1.gz",
        "/usr/share/man/man1/lumora-harvest.1.gz",
        "/etc/lumora/site.ini",
    };
    for (const char* size : {"48x48", "64x64", "128x128", "256x256"})
        expected.push_back(std::string("/usr/share/icons/hicolor/") + size + "/apps/lumora.png");
    for (const std::string& path : expected)
        EXPECT_EQ(paths.count(path), 1u) << path << "\n" << *listing;
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [](const std::string& path) {
                                return path.starts_with("/usr/share/metainfo/") &&
                                       path.ends_with(".metainfo.xml");
                            }),
              1)
        << *listing;
    // The updater and its pictures only where the build can update itself; the demo site and
    // tools never. /usr/bin holds ASCII commands, each a link to its program.
    std::set<std::string> programs;
    for (const std::string& path : paths) {
        EXPECT_TRUE(path.starts_with("/usr/") || path.starts_with("/etc/")) << path;
        if (path.starts_with("/usr/lib/lumora/") && path != "/usr/lib/lumora/")
            programs.insert(path.substr(16));
        if (!LUMORA_PACKAGED_UPDATER) {
            EXPECT_FALSE(path.starts_with("/usr/share/doc/lumora/docs/update")) << path;
        }
    }
    std::set<std::string> shipped = {"Lumora", "Lumora-单本版", "lumora-harvest"};
    if (LUMORA_PACKAGED_UPDATER)
        shipped.insert("Lumora-更新");
    EXPECT_EQ(programs, shipped);
    std::map<std::string, std::string> commands;
    for (const std::string& line : lines(*listing)) {
        const size_t at = line.find("./usr/bin/");
        const size_t arrow = line.find(" -> ");
        if (at != std::string::npos && arrow != std::string::npos)
            commands[line.substr(at + 10, arrow - at - 10)] = line.substr(arrow + 4);
    }
    EXPECT_EQ(commands, (std::map<std::string, std::string>{
                            {"lumora", "../lib/lumora/Lumora"},
                            {"lumora-single", "../lib/lumora/Lumora-单本版"},
                            {"lumora-harvest", "../lib/lumora/lumora-harvest"},
                        }))
        << *listing;

    // The site settings come commented out, kept as the administrator changed them.
    const auto conffiles =
        run("/usr/bin/dpkg-deb", {"--info", deb, "conffiles"}, temp.native("conffiles"));
    ASSERT_TRUE(conffiles);
    EXPECT_EQ(*conffiles, "/etc/lumora/site.ini\n");
    ASSERT_TRUE(run("/usr/bin/dpkg-deb", {"-x", deb, temp.native("root")}, temp.native("x")));
    std::ifstream file(utf8Path(temp.native("root/etc/lumora/site.ini")), std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(file), {});
    EXPECT_NE(text.find(";hosts = "), std::string::npos);
    const SiteSettings parsed = parseSiteSettings(text, siteHostsAt("default:1"));
    EXPECT_FALSE(parsed.error) << parsed.error->line << " " << parsed.error->what;
    EXPECT_EQ(parsed.hosts.catalogue, "default:1");

    const auto fields =
        run("/usr/bin/dpkg-deb",
            {"-f", deb, "Package", "Version", "Depends", "Recommends", "Maintainer"},
            temp.native("fields"));
    ASSERT_TRUE(fields);
    EXPECT_NE(fields->find("Package: lumora\n"), std::string::npos) << *fields;
    EXPECT_NE(fields->find("Version: 1.1.9.0-1\n"), std::string::npos) << *fields;
    EXPECT_NE(fields->find("Recommends: xdg-utils"), std::string::npos) << *fields;
    EXPECT_EQ(fields->find("localhost"), std::string::npos) << *fields;
    // Computed from the programs' libraries, plus the fonts by hand.
    for (const char* dependency : {"fonts-wqy-microhei", "fonts-arphic-uming", "libqt6widgets6",
                                   "libqt6gui6", "libcurl4", "libstdc++6", "libc6"})
        EXPECT_NE(fields->find(dependency), std::string::npos) << dependency << "\n" << *fields;
}

std::string fileText(const std::string& path) {
    std::ifstream in(utf8Path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The .deb unpacked into a folder of the temporary directory; its path, or empty.
std::string unpackedDeb(const fixture::TemporaryDirectory& temp) {
    const std::string deb = makePackage(temp, "DEB", ".deb");
    if (deb.empty() ||
        !run("/usr/bin/dpkg-deb", {"-x", deb, temp.native("root")}, temp.native("unpack")))
        return {};
    return temp.native("root");
}

// What software centres read: valid AppStream (appstreamcli, offline), naming the menu entry
// the package installs, and screenshots that are the README's pictures under an https address.
TEST(DebianPackage, MetainfoValidatesAndShowsTheDocsPictures) {
    fixture::TemporaryDirectory temp;
    const std::string root = unpackedDeb(temp);
    ASSERT_FALSE(root.empty());
    // One component, in a file named by its id.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(root + "/usr/share/metainfo"))
        files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u);
    const std::string metainfo = files.front();
    fixture::ChildProgram validate("/usr/bin/appstreamcli",
                                   {"validate", "--no-net", "--pedantic", metainfo},
                                   temp.native("validate"));
    EXPECT_EQ(validate.wait(120s), 0) << validate.output() << validate.errors();
    EXPECT_EQ(validate.output().find("\nP: "), std::string::npos) << validate.output();
    // The tree: the metainfo with the desktop entry it launches.
    fixture::ChildProgram tree("/usr/bin/appstreamcli", {"validate-tree", "--no-net", root},
                               temp.native("tree"));
    EXPECT_EQ(tree.wait(120s), 0) << tree.output() << tree.errors();

    const std::string text = fileText(metainfo);
    const size_t id = text.find("<id>") + 4;
    EXPECT_TRUE(
        metainfo.ends_with("/" + text.substr(id, text.find("</id>") - id) + ".metainfo.xml"))
        << metainfo;
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">lumora.desktop</launchable>"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(root + "/usr/share/applications/lumora.desktop"));
    int screenshots = 0;
    for (size_t at = 0; (at = text.find("<image>", at)) != std::string::npos; ++screenshots) {
        at += 7;
        const std::string url = text.substr(at, text.find("</image>", at) - at);
        EXPECT_TRUE(url.starts_with("https://")) << url;
        const size_t docs = url.find("/docs/");
        ASSERT_NE(docs, std::string::npos) << url;
        EXPECT_TRUE(fs::is_regular_file(std::string(LUMORA_SOURCE_DIR) + url.substr(docs))) << url;
    }
    EXPECT_GE(screenshots, 3);
}

// The terminal harvest's page is made from its --help, whose Chinese words man must show.
TEST(DebianPackage, ManualPagesRenderTheirChineseWords) {
    fixture::TemporaryDirectory temp;
    const std::string root = unpackedDeb(temp);
    ASSERT_FALSE(root.empty());
    const std::map<std::string, std::string> utf8 = {{"LC_ALL", "C.UTF-8"}};
    for (const char* page : {"lumora-harvest", "lumora", "lumora-single"}) {
        const std::string gz = root + "/usr/share/man/man1/" + page + ".1.gz";
        fixture::ChildProgram unzip("/usr/bin/gzip", {"-dc", gz}, temp.native(page));
        ASSERT_EQ(unzip.wait(60s), 0) << page;
        const std::string source = unzip.output();
        EXPECT_EQ(source.find("??"), std::string::npos) << page;
        // groff as man runs it: the encoding from the page's coding line (or the locale).
        fixture::ChildProgram groff("/usr/bin/groff",
                                    {"-k", "-man", "-Tutf8", "-ww", temp.native(page) + ".out"},
                                    temp.native(std::string(page) + "-rendered"), utf8);
        ASSERT_EQ(groff.wait(60s), 0) << page << groff.errors();
        EXPECT_EQ(groff.errors(), "") << page;
        if (std::string(page) == "lumora-harvest") {
            EXPECT_TRUE(source.starts_with("'\\\" -*- coding: UTF-8 -*-\n"))
                << source.substr(0, 80);
            for (const char* word :
                 {"完本", "连载中", "玄幻小说", "下载失败", "缓存", "显示本帮助并结束", "退出状态"})
                EXPECT_NE(groff.output().find(word), std::string::npos) << word;
        }
    }
}

// Every library compiled into a program (not linked as a shared library, which brings its own
// copyright file) is named with its licence's notice.
TEST(DebianPackage, CopyrightCarriesTheNoticeOfEveryLibraryCompiledIn) {
    fixture::TemporaryDirectory temp;
    const std::string root = unpackedDeb(temp);
    ASSERT_FALSE(root.empty());
    const std::string copyright = fileText(root + "/usr/share/doc/lumora/copyright");
    // lumora-harvest's command line: CLI11, header-only, BSD-3-clause.
    EXPECT_NE(copyright.find("Files: CLI11/*\nCopyright: 2017-2021, University of Cincinnati"),
              std::string::npos)
        << copyright;
    EXPECT_NE(copyright.find("License: BSD-3-clause\n Redistribution and use in source and "
                             "binary forms"),
              std::string::npos)
        << copyright;
    EXPECT_NE(copyright.find("2. Redistributions in binary form must reproduce the above"),
              std::string::npos);
    EXPECT_NE(copyright.find("License: Expat\n Permission is hereby granted"), std::string::npos);
}

// lintian, pedantic: no error, and no warning but those the README lists with their reason.
TEST(DebianPackage, LintianFindsNoErrorAndNoUnlistedWarning) {
    if (!fs::exists("/usr/bin/lintian"))
        GTEST_SKIP() << "lintian is not installed (scripts/install-deps.sh installs it)";
    fixture::TemporaryDirectory temp;
    const std::string deb = makePackage(temp, "DEB", ".deb");
    ASSERT_FALSE(deb.empty());
    fixture::ChildProgram lintian("/usr/bin/lintian", {"--pedantic", "--no-cfg", deb},
                                  temp.native("lintian"));
    ASSERT_NE(lintian.wait(std::chrono::minutes(5)), std::nullopt);
    // The README's list: "- `tag`: reason" lines under its lintian heading.
    std::set<std::string> listed;
    std::ifstream readme(LUMORA_README);
    bool inList = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("#"))
            inList = line.find("lintian") != std::string::npos;
        if (inList && line.starts_with("- `")) {
            listed.insert(line.substr(3, line.find('`', 3) - 3));
        }
    }
    for (const std::string& line : lines(lintian.output())) {
        if (line.starts_with("E: ")) {
            ADD_FAILURE() << line;
        } else if (line.starts_with("W: ")) {
            // "W: lumora: tag [detail]"
            const size_t start = line.find(": ", 3) + 2;
            const std::string tag = line.substr(start, line.find(' ', start) - start);
            EXPECT_EQ(listed.count(tag), 1u) << line;
        }
    }
    std::printf("%s", lintian.output().c_str());
}

class PortableBundle : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string archive = makePackage(temp_, "TGZ", ".tar.gz");
        ASSERT_FALSE(archive.empty());
        const std::string unpacked = temp_.native("somewhere");
        fs::create_directory(unpacked);
        ASSERT_TRUE(run("/usr/bin/tar", {"-xzf", archive, "-C", unpacked}, temp_.native("tar")));
        const auto top = fs::directory_iterator(unpacked);
        ASSERT_NE(top, fs::directory_iterator());
        folder_ = top->path().string();
        // Nobody's own data folder.
        environment_ = {{"HOME", temp_.native("home")},
                        {"XDG_DATA_HOME", temp_.native("data")},
                        {"QT_QPA_PLATFORM", "offscreen"}};
    }

    fixture::TemporaryDirectory temp_;
    std::string folder_;
    std::map<std::string, std::string> environment_;
};

TEST_F(PortableBundle, HoldsTheProgramsSideBySideWithTheStartScript) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(utf8Path(folder_))) {
        const std::u8string name = entry.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    std::set<std::string> expected = {"Lumora",    "Lumora-单本版",    "lumora-harvest",
                                      "lumora.sh", "lumora-single.sh", "lumora-harvest.sh",
                                      "README.md", "LICENSE",          "docs"};
    if (LUMORA_PACKAGED_UPDATER)
        expected.insert("Lumora-更新");
    EXPECT_EQ(names, expected);
    for (const char* program : {"Lumora", "Lumora-单本版", "lumora-harvest", "lumora.sh",
                                "lumora-single.sh", "lumora-harvest.sh"}) {
        const auto perms = fs::status(utf8Path(folder_ + "/" + program)).permissions();
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << program;
    }
}

TEST_F(PortableBundle, HarvestsIntoItsOwnFolder) {
    demo::DemoSite site;
    ASSERT_GT(site.start(0), 0);
    fixture::ChildProgram harvest(folder_ + "/lumora-harvest",
                                  {"--category", "玄幻小说", "--site", site.address()},
                                  temp_.native("harvest"), environment_);
    ASSERT_EQ(harvest.wait(120s), 0) << harvest.errors();
    // The library lies beside the programs; nothing went to the data folder.
    const fs::path archives = utf8Path(folder_ + "/小说/完本/玄幻小说");
    ASSERT_TRUE(fs::is_directory(archives));
    EXPECT_GE(std::distance(fs::directory_iterator(archives), fs::directory_iterator()), 15);
    EXPECT_TRUE(fs::is_regular_file(utf8Path(folder_ + "/小说/ini/小说.ini")));
    EXPECT_FALSE(fs::exists(utf8Path(temp_.native("data"))));
}

TEST_F(PortableBundle, TheTerminalHarvestsStartScriptChecksItsLibrariesAndRunsIt) {
    const std::string script = folder_ + "/lumora-harvest.sh";
    std::ifstream in(script);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ldd \"$program\""), std::string::npos) << text;
    EXPECT_NE(text.find("$here/lumora-harvest"), std::string::npos) << text;
    fixture::ChildProgram harvest(script, {"--help"}, temp_.native("harvest-help"), environment_);
    EXPECT_EQ(harvest.wait(60s), 0) << harvest.errors();
    EXPECT_NE(harvest.output().find("--category"), std::string::npos) << harvest.output();
}

// The Debian package that holds a library file, by the path ldd found it at (the file list may
// name it under /usr or not: the system's /lib is /usr/lib).
std::string packageOwning(const std::string& path, const std::string& outputStem) {
    std::vector<std::string> candidates = {path};
    candidates.push_back(path.starts_with("/usr/") ? path.substr(4) : "/usr" + path);
    for (const std::string& candidate : candidates) {
        fixture::ChildProgram dpkg("/usr/bin/dpkg", {"-S", candidate}, outputStem);
        if (dpkg.wait(60s) == 0) {
            const std::string out = dpkg.output();
            return out.substr(0, out.find(':'));
        }
    }
    return "?" + path;
}

// A fresh Debian 12 with the packages a start script (and the README) names runs the program:
// every library the program needs comes from a named package, or from one that every Debian
// system has. The terminal harvest's script asks for no Qt.
TEST_F(PortableBundle, StartScriptsAndReadmeNameThePackageOfEveryLibraryNeeded) {
    const std::set<std::string> everywhere = {"libc6", "libstdc++6", "libgcc-s1"};
    const std::string readme = fileText(LUMORA_README);
    const size_t portable = readme.find("**Portable folder.**");
    ASSERT_NE(portable, std::string::npos);
    const std::string readmeInstall =
        readme.substr(portable, readme.find("\n\n", portable) - portable);
    const std::pair<const char*, const char*> scripts[] = {
        {"lumora.sh", "Lumora"},
        {"lumora-single.sh", "Lumora-单本版"},
        {"lumora-harvest.sh", "lumora-harvest"},
    };
    for (const auto& [script, program] : scripts) {
        const std::string text = fileText(folder_ + "/" + script);
        const std::string binary = folder_ + "/" + program;
        fixture::ChildProgram readelf("/usr/bin/readelf", {"-d", binary},
                                      temp_.native(std::string("readelf-") + script));
        ASSERT_EQ(readelf.wait(60s), 0) << readelf.errors();
        fixture::ChildProgram ldd("/usr/bin/ldd", {binary},
                                  temp_.native(std::string("ldd-") + script));
        ASSERT_EQ(ldd.wait(60s), 0) << ldd.errors();
        std::set<std::string> packages;
        for (const std::string& line : lines(readelf.output())) {
            const size_t open = line.find("(NEEDED)");
            if (open == std::string::npos)
                continue;
            const size_t from = line.find('[') + 1;
            const std::string library = line.substr(from, line.find(']') - from);
            const size_t at = ldd.output().find(library + " => ");
            ASSERT_NE(at, std::string::npos) << library;
            const size_t path = at + library.size() + 4;
            packages.insert(
                packageOwning(ldd.output().substr(path, ldd.output().find(' ', path) - path),
                              temp_.native("dpkg")));
        }
        ASSERT_FALSE(packages.empty()) << script;
        for (const std::string& package : packages) {
            if (everywhere.count(package) != 0)
                continue;
            EXPECT_NE(text.find(" " + package), std::string::npos) << script << " " << package;
            EXPECT_NE(readmeInstall.find(package), std::string::npos) << package;
        }
        if (std::string(program) == "lumora-harvest") {
            EXPECT_EQ(text.find("qt"), std::string::npos) << text;
            EXPECT_EQ(text.find("Qt"), std::string::npos) << text;
            EXPECT_EQ(text.find("font"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("fonts-"), std::string::npos) << text;
        }
    }
}

// The site named only in a site.ini beside the programs, on a port no build has as its default:
// the terminal harvest finds it without --site. A faulty file is said on one line and counts
// for nothing.
TEST_F(PortableBundle, HarvestsFromTheSiteItsSiteIniNames) {
    demo::DemoSite site;
    ASSERT_GT(site.start(0), 0);
    ASSERT_NE(site.port(), demo::kDefaultPort);
    std::ofstream(utf8Path(folder_ + "/site.ini"))
        << "; the demo site on a port of its own\n[site]\nhosts = http://" << site.address()
        << "\n[network]\ntransfers = 2\ntries = 2\n";
    fixture::ChildProgram harvest(folder_ + "/lumora-harvest", {"--category", "都市小说"},
                                  temp_.native("harvest"), environment_);
    ASSERT_EQ(harvest.wait(120s), 0) << harvest.errors();
    // Progress goes to standard error; a settings problem would be said there too.
    EXPECT_EQ(harvest.errors().find("站点设置有误"), std::string::npos) << harvest.errors();
    const fs::path archives = utf8Path(folder_ + "/小说/完本/都市小说");
    ASSERT_TRUE(fs::is_directory(archives));
    EXPECT_GE(std::distance(fs::directory_iterator(archives), fs::directory_iterator()), 15);
    const auto served = site.servedPaths();
    EXPECT_EQ(std::count(served.begin(), served.end(), "/wanben/ds/tuijian1.html"), 1);

    // A key it does not know: said once, naming the file and the line, and the build's hosts
    // (the default port, where no test's site runs) are used instead: nothing is created.
    std::ofstream(utf8Path(folder_ + "/site.ini"))
        << "[site]\nhosts = " << site.address() << "\nproxy = 127.0.0.1:3128\n";
    site.clearServedPaths();
    fixture::ChildProgram faulty(folder_ + "/lumora-harvest",
                                 {"--category", "都市小说", "--library", temp_.native("lib")},
                                 temp_.native("faulty"), environment_);
    faulty.wait(120s);
    const std::string errors = faulty.errors();
    EXPECT_NE(errors.find("lumora-harvest: 站点设置有误（" + folder_ + "/site.ini 第3行）："),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("proxy"), std::string::npos) << errors;
    EXPECT_TRUE(site.servedPaths().empty());
}

TEST_F(PortableBundle, StartScriptStartsLumoraWithTheLibraryBesideIt) {
    // The batch edition's main window marks the page cache of its run directory as in use when
    // it is made, before any window shows.
    fixture::ChildProgram lumora(folder_ + "/lumora.sh", {}, temp_.native("lumora"), environment_);
    ASSERT_TRUE(lumora.started());
    const fs::path cache = utf8Path(folder_ + "/缓存");
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(cache) && std::chrono::steady_clock::now() < until && !lumora.wait(0ms))
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::is_directory(cache)) << lumora.errors();
    EXPECT_FALSE(fs::exists(utf8Path(temp_.native("data"))));
    EXPECT_EQ(lumora.wait(0ms), std::nullopt) << "Lumora ended: " << lumora.errors();
    lumora.signal(SIGTERM);
    lumora.wait(10s);
}

}  // namespace
}  // namespace lumora
