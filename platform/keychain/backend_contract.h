#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "platform/keychain/backend.h"

namespace vessora::keychain {

// What every backend must do alike; each backend's test file instantiates
// these cases with a factory of its own.
struct BackendMaker {
  const char *name;
  std::shared_ptr<Backend> (*make)();
  friend void PrintTo(const BackendMaker &maker, std::ostream *out) { *out << maker.name; }
};

class BackendContract : public ::testing::TestWithParam<BackendMaker> {};

}  // namespace vessora::keychain
