#pragma once

#include <string>

namespace vessora::store {

struct StoreError {
  enum class Kind {
    invalidModel,       // the model cannot describe a store (bad or repeated names)
    incompatibleModel,  // the store file needs more than a lightweight migration
    corrupt,            // the file is not a store or is damaged
    noStore,            // the context's coordinator has no store file
    validation,         // a required attribute has no value
    badRequest,         // a fetch names an unknown entity or attribute, or a wrong value type
    io,                 // any other failure of the store file
  };
  Kind kind;
  std::string detail;

  std::string description() const;
  friend bool operator==(const StoreError& a, const StoreError& b) { return a.kind == b.kind; }
};

}  // namespace vessora::store
