/*
 * Checks that verification accepts exactly the signed bytes and that unusable public keys are
 * refused. Throwaway keys sign small files in a temporary folder. The first test seals each file
 * at an announced length and verifies the sealed copy; the second only tries to build a verifier
 * from key text.
 */
#include "platform/update/signature.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/update/sealed_archive.h"
#include "platform/update/test/update_fixtures.h"
#include "platform/update/update_error.h"
#include "testing/temp_folder.h"

namespace vessora::update {
namespace {

using test::ThrowawayKey;

class SignatureTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so the file is flushed and closed before the path is returned. A
  // file already there under that name is overwritten.
  std::filesystem::path writeFile(const std::string& name, const std::string& content) {
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  vessora::testing::TempFolder folder_;
};

TEST_F(SignatureTest, AcceptsOnlyTheSignedBytesAtTheAnnouncedLength) {
  for (const auto kind : {ThrowawayKey::Kind::ed25519, ThrowawayKey::Kind::dsa2048}) {
    const ThrowawayKey key(kind);
    const ThrowawayKey stranger(kind);
    const auto verifier = SignatureVerifier::fromPublicKeyText(key.publicKeyText());
    ASSERT_TRUE(verifier.isSuccess()) << verifier.error().description();
    const auto archive = writeFile("archive", "the archive's bytes");
    const auto signature = key.sign(archive);
    // Sealing and verifying report through one Result, so a case may fail at either stage. Only
    // sealing is given the length.
    const auto verified = [&](const std::filesystem::path& file, std::uint64_t length, const std::string& sig) {
      auto sealed = SealedArchive::copyOf(file, length);
      return sealed.isFailure() ? Result<Void>(sealed.error()) : verifier->verify(*sealed, sig);
    };
    EXPECT_TRUE(verified(archive, 19, signature).isSuccess());

    // The content is 19 bytes long, so one less and one more must both be refused.
    EXPECT_TRUE(verified(archive, 18, signature).error().is(UpdateError{UpdateError::Kind::lengthMismatch}));
    EXPECT_TRUE(verified(archive, 20, signature).error().is(UpdateError{UpdateError::Kind::lengthMismatch}));
    EXPECT_TRUE(verified(archive, 19, stranger.sign(archive)).error().is(UpdateError{UpdateError::Kind::badSignature}));
    EXPECT_TRUE(verified(archive, 19, "not base64!").error().is(UpdateError{UpdateError::Kind::badSignature}));
    EXPECT_TRUE(verified(archive, 19, "").error().is(UpdateError{UpdateError::Kind::badSignature}));
    // Still 19 bytes, with the last letter changed: the length fits and only the signature can
    // give it away.
    const auto altered = writeFile("altered", "the archive's byteZ");
    EXPECT_TRUE(verified(altered, 19, signature).error().is(UpdateError{UpdateError::Kind::badSignature}));
    EXPECT_TRUE(verified(folder_ / "missing", 19, signature).isFailure());
    // The second round of the loop finds the link made by the first, and create_symlink throws
    // when the name is taken.
    std::filesystem::remove(folder_ / "link");
    std::filesystem::create_symlink(archive, folder_ / "link");
    EXPECT_TRUE(verified(folder_ / "link", 19, signature).isFailure());
  }
}

TEST_F(SignatureTest, RefusesKeysOfAnyOtherKind) {
  const ThrowawayKey rsa(ThrowawayKey::Kind::rsa);
  const ThrowawayKey shortDsa(ThrowawayKey::Kind::dsa1024);
  const ThrowawayKey ed(ThrowawayKey::Kind::ed25519);
  std::string cut = ed.publicKeyText();
  // An Ed25519 key is 44 bytes, or 60 characters of base64; this leaves 52, a key cut short.
  cut.resize(cut.size() - 8);
  for (const std::string& text : {rsa.publicKeyText(), shortDsa.publicKeyText(), std::string(), std::string("%%%%"),
                                  cut, ed.publicKeyText() + "AAAA"}) {
    const auto verifier = SignatureVerifier::fromPublicKeyText(text);
    EXPECT_TRUE(verifier.isFailure()) << text;
  }
}

}  // namespace
}  // namespace vessora::update
