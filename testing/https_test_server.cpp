/*
 * Runs a small HTTPS server inside a test, on one thread of its own per server, and issues the
 * certificate it presents. A connection goes through accept, TLS handshake, one request read, an
 * optional delay, the reply and the close, each step started by the completion of the one before.
 * The test's threads meet the server thread only in the response queue, the handler and the
 * request record, which share one mutex. Server certificates are signed by an authority created on
 * first use and kept until the process exits, when its folder is removed.
 */
#include "testing/https_test_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vessora::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// --- Certificates -----------------------------------------------------------

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// OpenSSL reports failure through return values; this turns them into exceptions, so a broken
// setup stops at the step that failed.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context tells OpenSSL which certificates the value refers to: "hash" is computed from the
// subject's public key, so the key must be set before this is called. X509_add_ext stores a copy,
// which is why the extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Without an issuer the result is a self-signed authority, with one a server certificate. The key
// is the certificate's own; issuerKey signs, and for the authority both are the same key.
Cert newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                    const std::string& alternativeNames = "IP:127.0.0.1,DNS:localhost") {
  Cert cert(X509_new());
  check(cert != nullptr, "allocation");
  // The field counts from zero, so 2 means X.509 version 3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago until 24 hours from now, so a slightly differing clock does not reject
  // a new certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A self-signed certificate takes its issuer name from its own subject, so the subject must be
  // filled in by now.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (issuer) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_subject_alt_name, alternativeNames.c_str());
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  }
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size, or 0 on failure.
  check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

// BIO_get_mem_data points into the BIO's own memory, so the text is copied out before the BIO is
// freed.
std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

// The null cipher writes the key unencrypted, so loading it needs no passphrase.
std::string pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

// One authority signs every server of the process, so a client that trusts
// its file trusts all of them at once (the CA file is a process-wide setting).
struct Authority {
  std::mutex mutex;
  Key key;
  Cert cert;
  std::string folder;
  std::string file;
  // Serial 1 is the authority's own; servers get 2, 3 and so on, taken under the mutex.
  long nextSerial = 2;
};

// The static's initialisation runs once even when threads race for it. The object is never
// deleted, so the exit handler can still read its folder.
Authority& authority() {
  static Authority* instance = [] {
    auto* made = new Authority;
    char folderTemplate[] = "/tmp/vessora-https-XXXXXX";
    check(mkdtemp(folderTemplate) != nullptr, "temp folder");
    made->folder = folderTemplate;
    made->key = newKey();
    made->cert = newCertificate(made->key.get(), "Vessora Test Authority", nullptr, made->key.get(), 1);
    made->file = made->folder + "/ca.pem";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(made->file) << pemOf(made->cert.get());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(authority().folder, ignored);
    });
    return made;
  }();
  return *instance;
}

// A status without a case still gets a well-formed line, such as "HTTP/1.1 503 Status".
std::string reasonFor(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// The parameters are unsigned char because std::tolower is undefined for negative values. Names of
// different length are unequal.
bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// When a field is repeated, the first one sent wins.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (sameName(field, name)) return value;
  }
  return {};
}

class HttpsTestServer::Impl {
 public:
  // The order matters: the certificate is loaded before a client can connect, and accept() queues
  // work before the thread starts, since run() returns at once when it has none.
  explicit Impl(std::optional<Listening> listening) : ssl_(asio::ssl::context::tls_server), acceptor_(io_) {
    if (listening) {
      name_ = listening->name;
      makeCertificates("127.0.0.1", "IP:127.0.0.1,DNS:localhost,DNS:" + name_);
      // The descriptor is already bound and listening, so it is only adopted; the acceptor closes
      // it from here on.
      acceptor_.assign(tcp::v4(), listening->socket);
    } else {
      makeCertificates("127.0.0.1", "IP:127.0.0.1,DNS:localhost");
      acceptor_.open(tcp::v4());
      acceptor_.set_option(tcp::acceptor::reuse_address(true));
      // Port 0 lets the system pick a free port, which is read back below.
      acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      acceptor_.listen();
    }
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }

  // Waits for the callback in progress, then no other runs. Joining before the members go keeps
  // callbacks from using a destroyed server; replies still delayed are never sent.
  ~Impl() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  const std::string& name() const { return name_; }
  const std::string& caFile() const { return authority().file; }

  void enqueue(ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(response));
  }
  void setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Returns a copy, so the caller can go through it while the server records more.
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Held by the callback of whichever operation is pending, and freed when a callback ends without
  // starting another. The reply lives here because asio::buffer only refers to its bytes, which
  // must last until the write completes.
  struct Connection {
    explicit Connection(tcp::socket socket, asio::ssl::context& ssl)
        : stream(std::move(socket), ssl), timer(stream.get_executor()) {}
    asio::ssl::stream<tcp::socket> stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    asio::steady_timer timer;
    std::string reply;
  };
  using ConnectionPtr = std::shared_ptr<Connection>;

  // The lock covers the serial counter and the use of the authority's key, as servers may be made
  // on several threads.
  void makeCertificates(const char* commonName, const std::string& alternativeNames) {
    Authority& ca = authority();
    std::lock_guard lock(ca.mutex);
    Key serverKey = newKey();
    Cert server =
        newCertificate(serverKey.get(), commonName, ca.cert.get(), ca.key.get(), ca.nextSerial++, alternativeNames);
    const std::string chain = pemOf(server.get());
    const std::string key = pemOf(serverKey.get());
    ssl_.use_certificate_chain(asio::buffer(chain));
    ssl_.use_private_key(asio::buffer(key), asio::ssl::context::pem);
  }

  void accept() {
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
      // Accepting is not resumed after an error, so the server takes no further connections.
      if (error) return;
      serve(std::make_shared<Connection>(std::move(socket), ssl_));
      // Waits for the next client straight away; serve() only starts the handshake, so connections
      // can overlap.
      accept();
    });
  }

  void serve(ConnectionPtr connection) {
    connection->stream.async_handshake(asio::ssl::stream_base::server, [this, connection](beast::error_code error) {
      // Returning drops the last reference and closes the socket. A client that rejects the
      // certificate thus leaves no recorded request.
      if (error) return;
      http::async_read(connection->stream, connection->buffer, connection->request,
                       [this, connection](beast::error_code readError, std::size_t) {
                         if (!readError) answer(connection);
                       });
    });
  }

  void answer(const ConnectionPtr& connection) {
    RecordedRequest recorded;
    recorded.method = std::string(connection->request.method_string());
    recorded.target = std::string(connection->request.target());
    for (const auto& field : connection->request) {
      recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    recorded.body = connection->request.body();
    // Recorded before the delay, so a test can see a request whose reply is still held back or
    // will be dropped.
    ScriptedResponse response = responseFor(recorded);

    connection->timer.expires_after(response.delay);
    connection->timer.async_wait([this, connection, response = std::move(response)](beast::error_code) {
      if (response.dropConnection) return close(connection);
      write(connection, response);
    });
  }

  // Queued responses go first: with two queued and a handler set, the third request is the first
  // to reach the handler. The handler is copied and called outside the lock, so it may itself call
  // enqueue() or requests(). It runs on the server thread, so it stalls other connections while it
  // blocks, and it must not throw.
  ScriptedResponse responseFor(const RecordedRequest& recorded) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
      if (!scripted_.empty()) {
        ScriptedResponse next = std::move(scripted_.front());
        scripted_.pop_front();
        return next;
      }
      handler = handler_;
    }
    if (handler) return handler(recorded);
    return ScriptedResponse{.status = 404};
  }

  // An announced length replaces the real one: body "hello" with contentLength 10 announces 10
  // bytes, sends 5 and closes.
  void write(const ConnectionPtr& connection, const ScriptedResponse& response) {
    std::string& reply = connection->reply;
    reply = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonFor(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) reply += name + ": " + value + "\r\n";
    reply += "Content-Length: " + std::to_string(response.contentLength.value_or(response.body.size())) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    if (response.bodyDelay.count() == 0) {
      reply += response.body;
      asio::async_write(connection->stream, asio::buffer(reply), [connection](beast::error_code, std::size_t) {
        close(connection);
      });
      return;
    }
    asio::async_write(connection->stream, asio::buffer(reply),
                      [connection, response](beast::error_code error, std::size_t) {
                        if (error) return close(connection);
                        connection->timer.expires_after(response.bodyDelay);
                        connection->timer.async_wait([connection, response](beast::error_code) {
                          // The header write has completed, so its buffer can be reused for the
                          // body.
                          connection->reply = response.body;
                          asio::async_write(connection->stream, asio::buffer(connection->reply),
                                            [connection](beast::error_code, std::size_t) { close(connection); });
                        });
                      });
  }

  // Ends the TCP connection without a TLS close_notify. Errors are ignored because the client may
  // have left first.
  static void close(const ConnectionPtr& connection) {
    beast::error_code ignored;
    connection->stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    connection->stream.next_layer().close(ignored);
  }

  // Declared first, so it is built before the acceptor that needs it and destroyed after it.
  asio::io_context io_;
  asio::ssl::context ssl_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::string name_;

  // Guards the three members below; mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::deque<ScriptedResponse> scripted_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
};

HttpsTestServer::HttpsTestServer() : impl_(std::make_unique<Impl>(std::nullopt)) {}
HttpsTestServer::HttpsTestServer(Listening listening) : impl_(std::make_unique<Impl>(std::move(listening))) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
HttpsTestServer::~HttpsTestServer() = default;

std::uint16_t HttpsTestServer::port() const { return impl_->port(); }
std::string HttpsTestServer::host() const {
  if (impl_->name().empty()) return "127.0.0.1:" + std::to_string(port());
  // A server named "api.test" gives "api.test" on port 443 and "api.test:8443" on port 8443.
  return port() == 443 ? impl_->name() : impl_->name() + ":" + std::to_string(port());
}
// The path is appended as it is, so it must begin with a slash.
std::string HttpsTestServer::url(std::string_view path) const { return "https://" + host() + std::string(path); }
const std::string& HttpsTestServer::caFile() const { return impl_->caFile(); }
void HttpsTestServer::enqueue(ScriptedResponse response) { impl_->enqueue(std::move(response)); }
void HttpsTestServer::setHandler(Handler handler) { impl_->setHandler(std::move(handler)); }
std::vector<RecordedRequest> HttpsTestServer::requests() const { return impl_->requests(); }

// Binds to a port the system picks, notes it and releases it. Nothing reserves it afterwards, so
// it stays closed only until some program binds it.
std::uint16_t closedLocalPort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::uint16_t port = acceptor.local_endpoint().port();
  acceptor.close();
  return port;
}

}  // namespace vessora::testing
