#pragma once

#include <string>

#include "platform/ipc/value.h"

namespace vessora::intercomm {

// The text stored under `key`, or the empty string when it is missing or not
// text: decoding an archived value type never fails.
inline std::string archivedString(const ipc::ArchivedObject& archive, const std::string& key) {
  auto it = archive.fields.find(key);
  if (it == archive.fields.end()) return {};
  const std::string* text = it->second.getIf<std::string>();
  return text ? *text : std::string();
}

}  // namespace vessora::intercomm
