#pragma once

// The two property lists a helper executable carries in sections of its own
// (as the installer and launchd read them), for the helper `label`. The
// version strings are what the application compares with its own.
#define VESSORA_HELPER_INFO_PLIST(label)                                                                      \
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                                                            \
  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n" \
  "<plist version=\"1.0\">\n<dict>\n"                                                                       \
  "\t<key>CFBundleDevelopmentRegion</key>\n\t<string>$(DEVELOPMENT_LANGUAGE)</string>\n"                    \
  "\t<key>CFBundleExecutable</key>\n\t<string>$(EXECUTABLE_NAME)</string>\n"                                \
  "\t<key>CFBundleIdentifier</key>\n\t<string>" label "</string>\n"                                         \
  "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"                                    \
  "\t<key>CFBundleName</key>\n\t<string>$(PRODUCT_NAME)</string>\n"                                         \
  "\t<key>CFBundleShortVersionString</key>\n\t<string>2.1.2</string>\n"                                     \
  "\t<key>CFBundleVersion</key>\n\t<string>426689335</string>\n"                                            \
  "\t<key>SMAuthorizedClients</key>\n\t<array>\n"                                                           \
  "\t\t<string>anchor apple generic and identifier \"io.vessora.main\" and (certificate "                   \
  "leaf[field.1.2.840.113635.100.6.1.9] /* exists */ or certificate 1[field.1.2.840.113635.100.6.2.6] "     \
  "/* exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate "        \
  "leaf[subject.OU] = K7PQ2ZR5XW)</string>\n"                                                               \
  "\t</array>\n</dict>\n</plist>\n"

#define VESSORA_HELPER_LAUNCHD_PLIST(label)                                                                   \
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                                                            \
  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n" \
  "<plist version=\"1.0\">\n<dict>\n"                                                                       \
  "\t<key>Label</key>\n\t<string>" label "</string>\n"                                                      \
  "\t<key>MachServices</key>\n\t<dict>\n\t\t<key>" label "</key>\n\t\t<true/>\n\t</dict>\n"                 \
  "</dict>\n</plist>\n"

// Places the two lists of `label` in the executable as the named arrays.
// Only readers of the file use them, so the linker must keep them when it
// drops the sections no code reaches.
#define VESSORA_EMBED_HELPER_PLISTS(label, infoName, launchdName)                                              \
  extern const char infoName[];                                                                              \
  extern const char launchdName[];                                                                           \
  __attribute__((used, retain, section(".info_plist"))) const char infoName[] = VESSORA_HELPER_INFO_PLIST(label); \
  __attribute__((used, retain, section(".launchd_plist"))) const char launchdName[] =                         \
      VESSORA_HELPER_LAUNCHD_PLIST(label)
