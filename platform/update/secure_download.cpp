/*
 * Fetches an HTTPS address with libcurl, into a string or a new file. Both public functions set up
 * a Sink and pass it to transfer, which configures one handle, runs it and maps curl's code to an
 * UpdateError. During the run onBody fills the Sink and leaves flags there that explain why it
 * stopped, since curl itself reports just a write error.
 */
#include "platform/update/secure_download.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/net/curl_library.h"
#include "platform/update/update_error.h"

namespace vessora::update {
namespace {

// State shared between a transfer and its callback. A set text pointer takes the body; otherwise
// it goes to the descriptor, so one of the two must be set before the transfer starts.
struct Sink {
  std::uint64_t limit;
  std::uint64_t written = 0;
  bool overLimit = false;
  std::string* text = nullptr;
  int descriptor = -1;
  bool writeFailed = false;
};

size_t onBody(char* data, size_t size, size_t count, void* opaque) {
  auto* sink = static_cast<Sink*>(opaque);
  const std::uint64_t length = size * count;
  // The whole chunk is refused before any of it is stored. With a limit of 10 and 8 bytes written,
  // a chunk of 3 would make 11, so the count stays at 8. A limit of 0 refuses the first byte.
  if (sink->written + length > sink->limit) {
    sink->overLimit = true;
    // Returning fewer bytes than were handed over makes curl abort the transfer.
    return 0;
  }
  if (sink->text) {
    sink->text->append(data, length);
  } else {
    std::uint64_t done = 0;
    while (done < length) {
      // write may take just part of a chunk, so the loop goes on from the bytes already done; an
      // interrupted call is repeated.
      const ssize_t n = ::write(sink->descriptor, data + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        sink->writeFailed = true;
        return 0;
      }
      done += static_cast<std::uint64_t>(n);
    }
  }
  sink->written += length;
  return length;
}

Result<Void> transfer(const std::string& url, const DownloadOptions& options, Sink& sink) {
  if (!url.starts_with("https://")) return UpdateError{UpdateError::Kind::insecureAddress, "not an HTTPS address"};
  const net::CurlUse curl;
  CURL* easy = curl ? curl->easy_init() : nullptr;
  if (!easy) return UpdateError{UpdateError::Kind::transferFailed, "no transfer handle"};
  curl->easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Restricts curl itself to HTTPS. The prefix test above sees just the first address, while
  // redirects are followed inside curl.
  curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl->easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its timeouts, which would affect the whole process when
  // transfers run on several threads.
  curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
  // Together with the next option: a speed below 1 byte per second for stallSeconds ends the
  // transfer. There is no limit on the total time, so a slow but steady download can finish.
  curl->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
  // Lets curl refuse early when the server announces too large a size. An answer without an
  // announced size is caught by onBody, and so is a maximum of 0, which curl takes as no limit.
  curl->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maximumLength));
  // Compressed answers would make the length limit count the wrong bytes.
  curl->easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
  if (options.caFile) curl->easy_setopt(easy, CURLOPT_CAINFO, options.caFile->c_str());
  curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl->easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl->easy_perform(easy);
  // Must come before easy_cleanup, after which the handle is no longer valid.
  net::noteEndedTransfer(*curl, easy, code);
  curl->easy_cleanup(easy);
  if (code == CURLE_OK) return Void{};
  // The flag is tested first because a stop by onBody reaches here as a plain write error, which
  // would otherwise be reported as a failed transfer.
  if (sink.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
    return UpdateError{UpdateError::Kind::lengthMismatch, "the answer is longer than announced"};
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return UpdateError{UpdateError::Kind::insecureAddress, "redirected away from HTTPS"};
  }
  return UpdateError{UpdateError::Kind::transferFailed, curl->easy_strerror(code)};
}

}  // namespace

Result<std::string> fetchHttps(const std::string& url, const DownloadOptions& options) {
  std::string text;
  Sink sink{options.maximumLength};
  sink.text = &text;
  if (auto done = transfer(url, options, sink); done.isFailure()) return done.error();
  return text;
}

Result<std::uint64_t> downloadHttps(const std::string& url, const std::filesystem::path& file,
                                    const DownloadOptions& options) {
  // O_EXCL makes an existing file an error. That return comes before the unlink below, so a file
  // this call did not create is not removed.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return UpdateError{UpdateError::Kind::transferFailed, "the download file cannot be made"};
  Sink sink{options.maximumLength};
  sink.descriptor = descriptor;
  auto done = transfer(url, options, sink);
  // Flushed before the close, so that errors the system held back from earlier writes surface here
  // and a success means the data reached storage.
  const bool synced = ::fsync(descriptor) == 0;
  ::close(descriptor);
  if (done.isSuccess() && (sink.writeFailed || !synced)) {
    done = UpdateError{UpdateError::Kind::transferFailed, "the download cannot be written"};
  }
  if (done.isFailure()) {
    ::unlink(file.c_str());
    return done.error();
  }
  return sink.written;
}

}  // namespace vessora::update
