/*
 * Makes the material the update tests work on: keys and signatures through OpenSSL,
 * gzip-compressed tar archives through libarchive, small application bundles and feed text. The
 * pieces can be chained: writeBundle() lays out a folder, entriesOf() reads it back as entries,
 * writeArchive() packs them, ThrowawayKey signs the result and feedOffering() announces it.
 * treeDigest() and leftovers() then describe what is on disk, so that a test can compare the state
 * before and after an install.
 */
#include "platform/update/test/update_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "platform/base/file_contents.h"
#include "platform/update/appcast.h"

namespace vessora::update::test {

namespace fs = std::filesystem;

// Owns the OpenSSL key. EVP_PKEY_free accepts null, so this also cleans up when the ThrowawayKey
// constructor throws because no key was made.
struct ThrowawayKey::Pair {
  EVP_PKEY* pkey = nullptr;
  bool digestFirst = false;
  ~Pair() { EVP_PKEY_free(pkey); }
};

namespace {

// Base64 takes four characters for each three bytes begun, and EVP_EncodeBlock adds a NUL: 32
// bytes need 44 + 1. The count it returns leaves the NUL out, so the resize drops it.
std::string base64(const unsigned char* data, std::size_t length) {
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// The caller owns the returned key. A null result means that generation failed, which the
// constructor turns into an exception.
EVP_PKEY* generate(ThrowawayKey::Kind kind) {
  EVP_PKEY* key = nullptr;
  switch (kind) {
    case ThrowawayKey::Kind::ed25519:
      return EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    case ThrowawayKey::Kind::rsa:
      // The size is read from a variable argument list as a size_t, so a plain int literal would
      // have the wrong type.
      return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    case ThrowawayKey::Kind::dsa2048:
    case ThrowawayKey::Kind::dsa1024: {
      const unsigned bits = kind == ThrowawayKey::Kind::dsa2048 ? 2048 : 1024;
      EVP_PKEY_CTX* paramContext = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
      // DSA needs two stages: domain parameters are generated first, then a key is drawn from
      // them. Only the key outlives this block.
      EVP_PKEY* parameters = nullptr;
      EVP_PKEY_paramgen_init(paramContext);
      EVP_PKEY_CTX_set_dsa_paramgen_bits(paramContext, bits);
      // The subgroup size goes with the key size: 256 bits for 2048, 160 for 1024.
      EVP_PKEY_CTX_set_dsa_paramgen_q_bits(paramContext, bits == 2048 ? 256 : 160);
      EVP_PKEY_paramgen(paramContext, &parameters);
      EVP_PKEY_CTX_free(paramContext);
      EVP_PKEY_CTX* keyContext = EVP_PKEY_CTX_new(parameters, nullptr);
      EVP_PKEY_keygen_init(keyContext);
      EVP_PKEY_keygen(keyContext, &key);
      EVP_PKEY_CTX_free(keyContext);
      EVP_PKEY_free(parameters);
      return key;
    }
  }
  return key;
}

}  // namespace

ThrowawayKey::ThrowawayKey(Kind kind) : pair_(std::make_unique<Pair>()) {
  pair_->pkey = generate(kind);
  if (!pair_->pkey) throw std::runtime_error("no key");
  // Ed25519 signs the message itself and takes no separate digest; the RSA and DSA keys sign a
  // SHA-256 digest.
  pair_->digestFirst = kind != Kind::ed25519;
}

// Defined here because unique_ptr can only delete Pair where the type is complete.
ThrowawayKey::~ThrowawayKey() = default;

std::string ThrowawayKey::publicKeyText() const {
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_PUBKEY allocates the buffer itself, so it has to be released with
  // OPENSSL_free.
  const int length = i2d_PUBKEY(pair_->pkey, &der);
  const std::string flat = base64(der, static_cast<std::size_t>(length));
  OPENSSL_free(der);
  std::string lines;
  // The break goes before each line but the first, so the text has no trailing newline: 130
  // characters become lines of 64, 64 and 2.
  for (std::size_t i = 0; i < flat.size(); i += 64) {
    if (i > 0) lines += '\n';
    lines += flat.substr(i, 64);
  }
  return lines;
}

std::string ThrowawayKey::sign(const fs::path& file) const {
  // A file that cannot be read is signed as if it were empty, without an error.
  const std::string data = fileContents(file).value_or("");
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestSignInit(context, nullptr, pair_->digestFirst ? EVP_sha256() : nullptr, nullptr, pair_->pkey);
  std::size_t length = 0;
  // With no output buffer this call only reports the largest size the signature can have.
  EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string signature(length, '\0');
  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MD_CTX_free(context);
  // A DSA signature varies in length and may be shorter than the size reported first; the unused
  // tail must not be encoded.
  signature.resize(length);
  return base64(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
}

// Entries are written in the order given, with paths, modes and link targets passed on as they
// are, so a test can build archives no ordinary packer would make.
void writeArchive(const fs::path& path, const std::vector<ArchiveEntry>& entries) {
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_filename(writer, path.c_str());
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.type) {
      case ArchiveEntry::Type::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header carries the size, so it must be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Type::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case ArchiveEntry::Type::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Type::hardlink:
        // A hard link is a regular entry that names its target and has no data of its own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Type::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(writer, entry);
    if (e.type == ArchiveEntry::Type::file) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes out what is still buffered and the end of the archive.
  archive_write_close(writer);
  archive_write_free(writer);
}

std::vector<ArchiveEntry> entriesOf(const fs::path& root) {
  std::vector<ArchiveEntry> entries{{root.filename().string(), ArchiveEntry::Type::folder, "", 0755}};
  std::vector<fs::path> paths;
  for (const auto& item : fs::recursive_directory_iterator(root)) paths.push_back(item.path());
  // Directory iteration has no fixed order. Sorting makes the result repeatable and puts a folder
  // ahead of its contents.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    const std::string name = (root.filename() / fs::relative(path, root)).string();
    // The status is that of the link itself, so a link to a folder is stored as a link, not as a
    // folder.
    const auto status = fs::symlink_status(path);
    // Keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops the
    // rest.
    const auto mode = static_cast<unsigned>(status.permissions()) & 07777;
    if (fs::is_symlink(status)) {
      entries.push_back({name, ArchiveEntry::Type::symlink, fs::read_symlink(path).string(), mode});
    } else if (fs::is_directory(status)) {
      entries.push_back({name, ArchiveEntry::Type::folder, "", mode});
    } else {
      entries.push_back({name, ArchiveEntry::Type::file, fileContents(path).value_or(""), mode});
    }
  }
  return entries;
}

void writeBundle(const fs::path& bundle, const std::string& build, const std::string& identifier,
                 const fs::path& startLog, int exitCode, std::size_t padding) {
  fs::create_directories(bundle / "Contents" / "MacOS");
  fs::create_directories(bundle / "Contents" / "Resources");
  std::ofstream(bundle / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      << "\t<key>CFBundleIdentifier</key>\n\t<string>" << identifier << "</string>\n"
      << "\t<key>CFBundleExecutable</key>\n\t<string>VessoraVPN</string>\n"
      << "\t<key>CFBundleVersion</key>\n\t<string>" << build << "</string>\n</dict>\n</plist>\n";
  // The name has to match CFBundleExecutable in the property list above.
  const fs::path program = bundle / "Contents" / "MacOS" / "VessoraVPN";
  // The script appends, so the log shows each start in order. Single quotes keep a log path with
  // spaces in one piece.
  std::ofstream(program) << "#!/bin/sh\necho " << build << " >> '" << startLog.string() << "'\nexit " << exitCode
                         << "\n";
  fs::permissions(program, fs::perms(0755));
  if (padding > 0) {
    // Random bytes, so compression cannot shrink the archive away.
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string filler(padding, '\0');
    random.read(filler.data(), static_cast<std::streamsize>(padding));
    std::ofstream(bundle / "Contents" / "Resources" / "payload.bin", std::ios::binary) << filler;
  }
}

std::string treeDigest(const fs::path& root) {
  std::vector<fs::path> paths{root};
  std::error_code error;
  // Errors end the walk instead of throwing. For a root that does not exist the text comes out
  // empty, as lstat fails on it below.
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  std::string lines;
  for (const auto& path : paths) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) continue;
    // Names start at the root's own name, so trees of the same name under different parents can
    // compare equal. The mode number holds both file type and permissions; timestamps are left
    // out.
    lines += fs::relative(path, root.parent_path()).string() + " " + std::to_string(status.st_mode) + " ";
    if (S_ISLNK(status.st_mode)) {
      lines += fs::read_symlink(path).string();
    } else if (S_ISREG(status.st_mode)) {
      const std::string data = fileContents(path).value_or("");
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned length = 0;
      EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
      lines += base64(digest, length);
    }
    lines += "\n";
  }
  return lines;
}

std::vector<std::string> leftovers(const std::filesystem::path& staging) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A staging folder that does not exist gives an empty list. Names come in the order the
  // directory yields them.
  for (const auto& child : fs::directory_iterator(staging, ignored)) {
    if (child.path().filename() != "install.lock") names.push_back(child.path().filename().string());
  }
  return names;
}

// Values are inserted without XML escaping, so callers must pass text that is already valid in its
// place.
std::string feedOffering(const std::string& build, const std::string& url, std::size_t length,
                         const std::string& signature, const std::string& itemFields) {
  return std::string("<rss version=\"2.0\" xmlns:v=\"") + kFeedNamespace + "\"><channel><item><v:build>" + build +
         "</v:build>" + itemFields + "<enclosure url=\"" + url + "\" length=\"" + std::to_string(length) +
         "\" v:signature=\"" + signature + "\"/></item></channel></rss>";
}

void writeInstallProgramShim(const fs::path& shim, const fs::path& installProgram) {
  // exec replaces the shell, so the process ID and exit status are the install program's own.
  // Called with --plan FILE --wait-pid PID, it passes on only the first two.
  std::ofstream(shim) << "#!/bin/sh\nexec '" << installProgram.string() << "' \"$1\" \"$2\"\n";
  fs::permissions(shim, fs::perms(0755));
}

}  // namespace vessora::update::test
