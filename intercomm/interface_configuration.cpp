/*
 * Converts the three strings to a keyed archive and back. Both directions must use the same keys:
 * a key changed on one side alone would decode as an empty string.
 */
#include "intercomm/interface_configuration.h"

#include "intercomm/archived_fields.h"

namespace vessora {

ipc::ArchivedObject InterfaceConfiguration::encode() const {
  return {kClassName, {{"device", device_}, {"inet", inet_}, {"inet6", inet6_}}};
}

InterfaceConfiguration InterfaceConfiguration::decode(const ipc::ArchivedObject& archive) {
  return InterfaceConfiguration(intercomm::archivedString(archive, "device"), intercomm::archivedString(archive, "inet"),
                                intercomm::archivedString(archive, "inet6"));
}

}  // namespace vessora
