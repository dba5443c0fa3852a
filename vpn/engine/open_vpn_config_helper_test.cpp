/*
 * Runs the config helper against real files in a temporary folder and checks what it writes, what
 * it refuses and what it leaves behind. The fixture supplies a fake program, a test certificate
 * and a valid spot; the tests vary one of these or the configuration, call prepare, then read the
 * files back or count them. Some state belongs to the process and outlasts a fixture: the
 * once-only certificate report needs a child process, and the lowered file-size limit has to be
 * put back.
 */
#include "vpn/engine/open_vpn_config_helper.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include <fstream>
#include <set>

#include "foundation/support/scratch_files.h"
#include "platform/base/diagnostics.h"
#include "platform/base/file_contents.h"
#include "testing/temp_folder.h"
#include "vpn/engine/vpn_error.h"

namespace vessora {
namespace {

const std::filesystem::path kTestData = std::filesystem::path(VESSORA_SOURCE_DIR) / "vpn" / "engine" / "testdata";

class OpenVPNConfigHelperTest : public ::testing::Test {
 protected:
  // An empty script is enough, because prepare only asks whether the program is a regular file and
  // never runs it. The members are initialised before this body, so the path is already set.
  OpenVPNConfigHelperTest() { std::ofstream(program) << "#!/bin/sh\n"; }

  // Lists regular files anywhere below the temporary folder, not just in the caches folder, so the
  // fake program is counted as long as it exists.
  std::vector<std::filesystem::path> filesInCaches() const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path(), error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }

  // Declared first because the members below build their paths from it; it is also destroyed last,
  // after the environment override.
  testing::TempFolder folder;
  // Moves the caches folder below the temporary one, which is how the files prepare writes show up
  // in filesInCaches.
  testing::ScopedEnvironment caches{"XDG_CACHE_HOME", (folder / "caches").string()};
  std::filesystem::path program = folder / "openvpn";
  // If the fixture certificate cannot be read, the text is empty and prepare refuses every
  // configuration.
  OpenVPNSettings settings{program, fileContents(kTestData / "fixture_ca.pem").value_or("")};
  OpenVPNConfigHelper helper{settings};
  VPNConfiguration::Spot spot{"jo@example.net", "fixture-password", "Berlin", "de1.fixture.example", "10.1.2.3"};
};

TEST_F(OpenVPNConfigHelperTest, WritesTheFixtureServerFilesOwnerOnlyInAPrivateFolder) {
  const auto prepared = helper.prepare({VPNConfiguration::OVPN{spot, 1194, "UDP"}});
  ASSERT_TRUE(prepared.isSuccess());
  EXPECT_EQ(prepared->ovpnPath(), program.string());
  // The whole text is compared, so a change to the template in configText needs the same change in
  // the fixture file.
  EXPECT_EQ(fileContents(prepared->configPath()), fileContents(kTestData / "fixture_server.ovpn"));
  EXPECT_EQ(fileContents(prepared->credentialsPath()), fileContents(kTestData / "fixture_server.credentials"));
  for (const auto& file : {prepared->configPath(), prepared->credentialsPath()}) {
    EXPECT_EQ(testing::modeOf(file), 0600u) << file;
    EXPECT_EQ(testing::modeOf(std::filesystem::path(file).parent_path()), 0700u) << file;
    EXPECT_TRUE(OpenVPNConfigHelper::isOurFile(file));
  }
}

TEST_F(OpenVPNConfigHelperTest, TransportIsLowerCasedAndEveryCallGetsFreshFiles) {
  const VPNConfiguration configuration{VPNConfiguration::OVPN{spot, 443, "TCP"}};
  const auto first = helper.prepare(configuration);
  const auto second = helper.prepare(configuration);
  ASSERT_TRUE(first.isSuccess() && second.isSuccess());
  const auto text = fileContents(first->configPath()).value_or("");
  // The address comes from the spot's serverIp, not its server name, and the port from the
  // configuration.
  EXPECT_NE(text.find("\nproto tcp\nremote 10.1.2.3 443\n"), std::string::npos);
  const std::set<std::string> paths = {first->configPath(), first->credentialsPath(), second->configPath(),
                                       second->credentialsPath()};
  // The set drops duplicates, so four entries mean that two calls with two files each shared no
  // path.
  EXPECT_EQ(paths.size(), 4u);
}

// A kill switch lets no name be looked up before the tunnel is up: OpenVPN
// dials the catalogue's address and checks the certificate's name.
TEST_F(OpenVPNConfigHelperTest, DialsTheCatalogueAddressAndChecksTheServersName) {
  // Each case pairs a serverIp with the remote line it must give: a valid address is dialed, while
  // a missing or unparsable one falls back to the server name.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"10.1.2.3", "remote 10.1.2.3 1194\n"},
      {std::nullopt, "remote de1.fixture.example 1194\n"},
      {"not an address", "remote de1.fixture.example 1194\n"},
  };
  for (const auto& [address, remote] : cases) {
    auto s = spot;
    s.serverIp = address;
    const auto prepared = helper.prepare({VPNConfiguration::OVPN{s, 1194, "UDP"}});
    ASSERT_TRUE(prepared.isSuccess()) << remote;
    const auto text = fileContents(prepared->configPath()).value_or("");
    // The leading line break ties the match to the start of a line, so the text must be a
    // directive of its own.
    EXPECT_NE(text.find("\n" + remote), std::string::npos) << text;
    EXPECT_NE(text.find("\nverify-x509-name de1.fixture.example name\n"), std::string::npos) << text;
  }
}

TEST_F(OpenVPNConfigHelperTest, RefusesWhatWouldInjectOrCannotRunAndLeavesNoFile) {
  // The spot keeps its valid serverIp, so a bad name has to be refused even though it would not be
  // dialed: it still goes into the verify-x509-name line.
  auto withServer = [&](std::string server) {
    auto s = spot;
    s.server = std::move(server);
    return VPNConfiguration{VPNConfiguration::OVPN{s, 1194, "UDP"}};
  };
  auto withCredentials = [&](std::string user, std::string password) {
    auto s = spot;
    s.username = std::move(user);
    s.password = std::move(password);
    return VPNConfiguration{VPNConfiguration::OVPN{s, 1194, "UDP"}};
  };
  // The transport must equal udp or tcp as a whole after lowercasing, so a valid start followed by
  // more text fails too. The last three entries carry no OpenVPN configuration and are turned away
  // before any field is looked at.
  const std::vector<std::pair<std::string, VPNConfiguration>> refused = {
      {"newline in server", withServer("de1.fixture.example 1\nremote evil.example")},
      {"directive after server", withServer("de1.fixture.example\nscript-security 2")},
      {"space in server", withServer("de1 up /bin/sh")},
      {"empty server", withServer("")},
      {"transport", {VPNConfiguration::OVPN{spot, 1194, "udp\nup /bin/sh"}}},
      {"unknown transport", {VPNConfiguration::OVPN{spot, 1194, "SCTP"}}},
      {"newline in user name", withCredentials("jo\nx", "pw")},
      {"newline in password", withCredentials("jo", "pw\r\nx")},
      {"ikev2", {VPNConfiguration::IKEv2{spot, "", std::nullopt}}},
      {"undefined", {VPNConfiguration::Undefined{}}},
      {"wireguard", {VPNConfiguration::WireGuard{}}},
  };
  for (const auto& [name, configuration] : refused) {
    const auto prepared = helper.prepare(configuration);
    ASSERT_TRUE(prepared.isFailure()) << name;
    EXPECT_TRUE(prepared.error().is(VPNError::of(VPNError::Kind::emptyConfiguration))) << name;
  }
  // IP literals are servers too.
  EXPECT_TRUE(helper.prepare(withServer("203.0.113.7")).isSuccess());
  EXPECT_TRUE(helper.prepare(withServer("2001:db8::7")).isSuccess());

  // prepare looks for the program before it writes anything, so this refusal adds no file.
  std::filesystem::remove(program);
  EXPECT_TRUE(helper.prepare(withServer("203.0.113.7")).isFailure());
  OpenVPNConfigHelper withoutCertificate(OpenVPNSettings{program, ""});
  EXPECT_TRUE(withoutCertificate.prepare(withServer("203.0.113.7")).isFailure());
  // Two accepted calls wrote two files each. The fake program was removed above, otherwise the
  // count would be five.
  EXPECT_EQ(filesInCaches().size(), 4u);  // only the two accepted ones
}

TEST_F(OpenVPNConfigHelperTest, AMissingCertificateAuthorityIsReportedOnceWithItsSetting) {
  // In a fresh process: the report is once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child process and ends it: status 2 if a prepare succeeds without a certificate,
  // otherwise 0 with the captured report on stderr for the caller's pattern to match.
  const auto reports = [&](OpenVPNSettings settings) {
    std::vector<std::string> lines;
    diagnostics::setSink([&](diagnostics::Level, std::string_view subsystem, std::string_view text) {
      lines.push_back(std::string(subsystem) + ": " + std::string(text));
    });
    OpenVPNConfigHelper withoutCertificate(std::move(settings));
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (withoutCertificate.prepare({VPNConfiguration::OVPN{spot, 1194, "UDP"}}).isSuccess()) std::exit(2);
    }
    diagnostics::setSink({});
    // With no report or more than one, the text printed here matches neither pattern, so the test
    // fails.
    std::fputs(lines.size() == 1 ? lines.front().c_str() : "not once", stderr);
    std::exit(0);
  };
  EXPECT_EXIT(reports(OpenVPNSettings{program, ""}), ::testing::ExitedWithCode(0),
              "^OpenVPN: cannot configure a connection: the deployment settings name no certificate authority "
              "\\(openVPN.caCertificateFile\\)$");
  // The certificate is trimmed before the emptyness test, so blank text counts as missing. As a
  // file is named this time, the report points to that file instead of the absent setting.
  EXPECT_EXIT(reports(OpenVPNSettings{program, " \n", folder / "ca.pem"}), ::testing::ExitedWithCode(0),
              "^OpenVPN: cannot configure a connection: the certificate authority file .*/ca.pem is empty or "
              "unreadable$");
}

// SIGXFSZ is ignored because its default action ends the process; ignored, the write returns an
// error that the helper can pass on.
TEST_F(OpenVPNConfigHelperTest, AFileThatCannotBeWrittenReportsWhyAndLeavesNothing) {
  // A file-size limit fails the write the way a full disk does, with the
  // process's own errno.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit drops, so the process may raise it again without privileges. The
  // configuration text is far longer than 64 bytes, so the first of the two writes already fails.
  small.rlim_cur = 64;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto prepared = helper.prepare({VPNConfiguration::OVPN{spot, 1194, "UDP"}});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and signal handler are restored before the first assertion, since a failing ASSERT
  // returns at once and would leave them in force for later tests.
  std::signal(SIGXFSZ, previous);

  ASSERT_TRUE(prepared.isFailure());
  const auto* error = prepared.error().as<VPNError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, VPNError::Kind::extended);
  ASSERT_TRUE(error->wrapped);
  // The cause travels inside the VPNError, so the system's error code is still there to be
  // compared.
  const auto* cause = error->wrapped->as<ScratchFileError>();
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->code, std::errc::file_too_large);
  // Only the fake program is left, so the partly written configuration file must be gone as well.
  EXPECT_EQ(filesInCaches(), std::vector<std::filesystem::path>{program});
}

// Only the plain files we wrote go: anything else in the folder, and entries
// that merely carry our prefix (a link, a folder), stay, and no link is
// followed.
TEST_F(OpenVPNConfigHelperTest, PurgingRemovesOnlyOurFiles) {
  const auto prepared = helper.prepare({VPNConfiguration::OVPN{spot, 1194, "UDP"}});
  ASSERT_TRUE(prepared.isSuccess());
  const auto ours = std::filesystem::path(prepared->configPath()).parent_path();
  const auto other = ours / "rules-of-someone-else";
  std::ofstream(other) << "x";
  // Carries the prefix but lies outside the caches folder. It is also the link's target, so it
  // would disappear if the purge followed links.
  const auto elsewhere = folder / "ovpn-elsewhere";
  std::ofstream(elsewhere) << "x";
  std::filesystem::create_symlink(elsewhere, ours / "ovpn-link");
  std::filesystem::create_directory(ours / "ovpn-folder");

  OpenVPNConfigHelper::purgeStaleFiles();
  EXPECT_FALSE(std::filesystem::exists(prepared->configPath()));
  EXPECT_FALSE(std::filesystem::exists(prepared->credentialsPath()));
  for (const auto& kept : {other, elsewhere, ours / "ovpn-link", ours / "ovpn-folder"}) {
    // symlink_status looks at the entry itself, so the link is checked as a link and not through
    // its target.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << kept;
  }
}

}  // namespace
}  // namespace vessora
