/*
 * Converts a hardware port to and from its archived form; `encode` and `decode` must keep using
 * the same two keys.
 */
#include "intercomm/hardware_port.h"

#include "intercomm/archived_fields.h"

namespace vessora {

ipc::ArchivedObject HardwarePort::encode() const { return {kClassName, {{"port", port_}, {"device", device_}}}; }

HardwarePort HardwarePort::decode(const ipc::ArchivedObject& archive) {
  return HardwarePort(intercomm::archivedString(archive, "port"), intercomm::archivedString(archive, "device"));
}

}  // namespace vessora
