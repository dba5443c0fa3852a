/*
 * Runs parseWebSocketURL over a table of URLs and compares each result with a whole endpoint or
 * with nothing.
 */
#include "platform/net/web_socket.h"

#include <gtest/gtest.h>

namespace vessora::net {
namespace {

TEST(WebSocketURL, OnlyEncryptedEndpointsWithAHost) {
  struct Case {
    const char* url;
    std::optional<WebSocketEndpoint> endpoint;
  };
  // The accepted forms cover the default port, a given port with a query, the default target and a
  // bracketed IPv6 address; the refused ones cover scheme, host and port.
  const Case cases[] = {
      {"wss://push.vessora.net/faye", WebSocketEndpoint{"push.vessora.net", "443", "/faye"}},
      {"wss://127.0.0.1:8443/faye?x=1", WebSocketEndpoint{"127.0.0.1", "8443", "/faye?x=1"}},
      {"wss://push.vessora.net", WebSocketEndpoint{"push.vessora.net", "443", "/"}},
      {"wss://[::1]/faye", WebSocketEndpoint{"[::1]", "443", "/faye"}},
      {"ws://push.vessora.net/faye", std::nullopt},
      {"https://push.vessora.net/faye", std::nullopt},
      {"wss:///faye", std::nullopt},
      {"wss://host:/faye", std::nullopt},
      {"wss://host:80x/faye", std::nullopt},
      {"wss://us er@host/faye", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseWebSocketURL(c.url), c.endpoint) << c.url;
}

}  // namespace
}  // namespace vessora::net
