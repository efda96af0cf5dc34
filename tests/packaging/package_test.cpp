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
