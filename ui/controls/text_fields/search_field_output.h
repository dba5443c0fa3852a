#pragma once

#include <string>

namespace vessora {

// The owner of a search field: hears every query as typed, spaces and all
// (trimming is the owner's business), and every cancel.
class SearchFieldOutput {
 public:
  virtual ~SearchFieldOutput() = default;
  virtual void queryChanged(const std::string& query) = 0;
  virtual void searchCancelled() = 0;
};

}  // namespace vessora
