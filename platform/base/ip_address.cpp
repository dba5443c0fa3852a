/*
 * Lets inet_pton judge the text, as IPv4 first and then as IPv6.
 */
#include "platform/base/ip_address.h"

#include <arpa/inet.h>

#include <string>

namespace vessora {

bool isIPAddress(std::string_view text) {
  // inet_pton reads up to a terminating null, which a string_view may lack.
  const std::string address(text);
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, address.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

}  // namespace vessora
