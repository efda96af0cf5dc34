// A build given a public key of the tester's own, not the demo key. Both update windows install
// through installNamedProgram with the key the build passes them; here it is handed the tester's
// key as such a build would hand it, against the demo site signing with this build folder's demo
// key and a release the tester signed with the minisign program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "core/update_documents.h"
#include "platform/http.h"
#include "platform/program_install.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/demo_site.h"
#include "tools/demo-site/program_signer.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// Programs are fetched as archives are: a build with debug information is beyond a page's cap.
HttpResponse fetch(const ByteText& url) {
    return httpFetch(url, defaultHttpLimits(), BodyKind::archive);
}

TEST(OwnKeyTest, ATestersKeyRefusesTheDemoSiteAndInstallsTheTestersRelease) {
    fixture::TemporaryDirectory keys, programs, run;
    ASSERT_FALSE(keys.path().empty() || programs.path().empty() || run.path().empty());
    ASSERT_TRUE(fixture::runMinisign({"-G", "-W", "-p", keys.native("tester.pub"), "-s",
                                      keys.native("tester.key"), "-c", "tester"}));
    const std::string pub = contents(keys.native("tester.pub"));
    const auto testersKey = parsePublicKey(pub.substr(pub.find('\n') + 1));
    ASSERT_TRUE(testersKey.has_value());

    // The real programs of this build as the demo site offers them, signed with its demo key.
    const std::string release = contents(LUMORA_BATCH_PROGRAM) + "\nLumora build 1191\n";
    std::ofstream(programs.native("Lumora"), std::ios::binary) << release;
    fs::copy_file(LUMORA_UPDATER_PROGRAM, programs.native("Lumora-更新"));
    const auto demoKey = demo::readSecretKeyFile(contents(LUMORA_DEMO_SECRET_KEY));
    ASSERT_TRUE(demoKey.has_value()) << LUMORA_DEMO_SECRET_KEY;
    demo::DemoSite site;
    site.setSigningKey(*demoKey);
    site.setProgramDirectory(programs.path());
    ASSERT_GT(site.start(0), 0);

    constexpr char kOldBuild[] = "#!/bin/sh\necho build 1190\n";
    std::ofstream(run.native("Lumora"), std::ios::binary) << kOldBuild;
    const ByteText target = run.at("Lumora");
    EXPECT_EQ(installNamedProgram(fetch, batchDocumentUrl(site.profile()), target, testersKey),
              InstallResult::signedByOtherKey);
    EXPECT_EQ(installNamedProgram(fetch, updaterDocumentUrl(site.profile()), run.at("Lumora-更新"),
                                  testersKey),
              InstallResult::signedByOtherKey);
    EXPECT_EQ(contents(run.native("Lumora")), kOldBuild);
    EXPECT_EQ(namesIn(run.path()), std::set<std::string>{"Lumora"});

    // The tester signs the release as a maintainer does; the site serves that signature as it is.
    ASSERT_TRUE(fixture::runMinisign(
        {"-S", "-s", keys.native("tester.key"), "-m", programs.native("Lumora")}));
    ASSERT_TRUE(fs::exists(programs.native("Lumora.minisig")));
    EXPECT_EQ(installNamedProgram(fetch, batchDocumentUrl(site.profile()), target, testersKey),
              InstallResult::installed);
    EXPECT_EQ(contents(run.native("Lumora")), release);  // byte for byte
    EXPECT_EQ(namesIn(run.path()), std::set<std::string>{"Lumora"});

    // And the demo key refuses the tester's release.
    std::ofstream(run.native("Lumora"), std::ios::binary | std::ios::trunc) << kOldBuild;
    EXPECT_EQ(installNamedProgram(fetch, batchDocumentUrl(site.profile()), target,
                                  parsePublicKey(demo::publicKeyLine(*demoKey))),
              InstallResult::signedByOtherKey);
    EXPECT_EQ(contents(run.native("Lumora")), kOldBuild);
}

}  // namespace
}  // namespace lumora
