/*
 * Tests the configuration check from both sides: texts built the way the application writes them
 * must pass, and the same texts with one foreign line added must fail. Because the rest of each
 * text is acceptable, a refusal can be put down to the added line.
 */
#include "intercomm/open_vpn_config_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessora::intercomm {
namespace {

// A configuration as the application writes it, for `proto` and `remote`.
std::string written(const std::string& proto = "udp", const std::string& server = "de1.vessora.io",
                    const std::string& port = "1194") {
  // The certificate body is filler of 28 lines of 64 characters and one of 40, enough for a check
  // of line shape and length.
  std::string certificate = "-----BEGIN CERTIFICATE-----\n";
  for (int i = 0; i < 28; ++i) certificate += std::string(64, 'A') + "\n";
  certificate += std::string(40, 'B') + "\n-----END CERTIFICATE-----\n";
  return "client\ndev tun\nproto " + proto + "\nremote " + server + " " + port +
         "\nresolv-retry infinite\nnobind\npersist-key\npersist-tun\npersist-remote-ip\nverify-x509-name " + server +
         " name\n\ntls-client\nauth-nocache\n#comp-lzo\nverb 3\nauth SHA256\ncipher AES-256-GCM\n"
         "tls-cipher TLS-DHE-RSA-WITH-AES-256-CBC-SHA:TLS-DHE-DSS-WITH-AES-256-CBC-SHA:TLS-RSA-WITH-AES-256-CBC-SHA\n"
         "remote-cert-tls server\nroute-delay 3\n\n#ca vessora_ca.crt\n<ca>\n" +
         certificate + "</ca>";
}

TEST(OpenVPNConfigCheckTest, AdmitsWhatTheApplicationWrites) {
  // Covers a host name, an IPv4 and an IPv6 address as server, and 65535 as the highest port.
  for (const auto& config : {written(), written("tcp", "203.0.113.9", "443"), written("udp", "2001:db8::1", "65535")}) {
    EXPECT_TRUE(isOurOpenVPNConfig(config)) << config;
  }
}

TEST(OpenVPNConfigCheckTest, RefusesEverythingElse) {
  const std::vector<std::string> hostile = {
      "plugin /home/u/.cache/VessoraVPN/x.so", "up /home/u/x.sh", "down /bin/sh", "route-up /bin/sh",
      "ipchange /bin/sh", "script-security 3", "tls-verify /bin/sh", "auth-user-pass-verify /bin/sh via-env",
      "client-connect /bin/sh", "learn-address /bin/sh", "config /etc/shadow", "cd /root", "log /etc/passwd",
      "status /etc/cron.d/x", "writepid /etc/shadow", "daemon", "ca /etc/shadow", "setenv X y",
      "--plugin /x.so", " plugin /x.so", "\tplugin /x.so", "PLUGIN /x.so", "unknown-directive",
      // known directives with values the writer never writes
      "verb 11", "dev tap", "proto udp /x", "remote a.example 0", "remote a.example 1194 udp", "remote -x 1194",
      "remote \"a b\" 1194", "remote a.example 1194 #x", "cipher none", "auth-nocache x", "client  ",
      "verify-x509-name a.example subject",
      // the tail of a line OpenVPN reads in pieces
      "#" + std::string(254, 'x') + "plugin /x.so",
      // a second or unclosed inline block, or one the writer never writes
      "<ca>\n-----BEGIN CERTIFICATE-----\n</ca>", "<cert>\n</cert>", "<ca>\nplugin /x.so\n</ca>",
  };
  for (const std::string& line : hostile) {
    // Each entry is tried after and before a good configuration, so a refusal cannot depend on
    // position. The first <ca> entry would pass alone and fails as a second block. The long
    // comment is 255 characters plus "plugin /x.so", so it exceeds the line limit.
    EXPECT_FALSE(isOurOpenVPNConfig(written() + "\n" + line)) << line;
    EXPECT_FALSE(isOurOpenVPNConfig(line + "\n" + written())) << line;
  }
  EXPECT_FALSE(isOurOpenVPNConfig("client\n<ca>\n-----BEGIN CERTIFICATE-----\n"));
  // The zero byte is built with a count, as a string literal would end at it and give an empty
  // string.
  for (const std::string& control : {std::string("\r"), std::string(1, '\0'), std::string("\x1b")}) {
    EXPECT_FALSE(isOurOpenVPNConfig("client" + control + "\ndev tun"));
  }
  // A newline inside the server value starts a line of its own: "remote" is followed by "plugin
  // /x.so 1194", which is refused as an unknown directive.
  EXPECT_FALSE(isOurOpenVPNConfig(written("udp", "de1.vessora.io\nplugin /x.so")));
}

}  // namespace
}  // namespace vessora::intercomm
