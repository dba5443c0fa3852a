#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessora::testing {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// How the server answers one request.
struct ScriptedResponse {
  int status = 200;
  HeaderFields headers;
  std::string body;
  // Waited (on the server's own thread) before answering or dropping.
  std::chrono::milliseconds delay{0};
  // Waited between the header block and the body, to stall an answer that
  // has begun.
  std::chrono::milliseconds bodyDelay{0};
  // Close the connection without answering.
  bool dropConnection = false;
  // Announce this many body bytes instead of the body's size; a larger
  // number gives a truncated answer.
  std::optional<std::size_t> contentLength;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  HeaderFields headers;
  std::string body;

  // Case-insensitive; empty when the request has no such field.
  std::string header(std::string_view name) const;
};

// An HTTPS server on 127.0.0.1 with a certificate signed by an authority made
// for the test process; every server of the process shares it. Point the
// client's CA file at `caFile()` to trust them all. Requests are
// answered from the queue of scripted answers in order, then by the handler;
// with neither, a 404.
class HttpsTestServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  // A socket that already listens (made in a network namespace of the
  // test's, say) and the host name the server is reached by there, which
  // its certificate then carries.
  struct Listening {
    int socket = -1;
    std::string name;
  };

  HttpsTestServer();
  // Takes over `listening`'s socket.
  explicit HttpsTestServer(Listening listening);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  std::uint16_t port() const;
  // "127.0.0.1:<port>", a host as API environments name it; on a socket
  // handed over, its name (with the port unless it is 443).
  std::string host() const;
  // "https://" and the host, followed by `path`.
  std::string url(std::string_view path = "/") const;
  // PEM file of the authority that signed the servers' certificates.
  const std::string& caFile() const;

  void enqueue(ScriptedResponse response);
  void setHandler(Handler handler);

  std::vector<RecordedRequest> requests() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that nothing listens on (connections are refused).
std::uint16_t closedLocalPort();

}  // namespace vessora::testing
