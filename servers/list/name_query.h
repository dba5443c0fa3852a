#pragma once

#include <string>

namespace vessora {

// A search text lowered once by the Unicode tables and matched against
// names: a name holds it when the name, lowered alike, contains it.
// Where both are ASCII, which the tables lower A-Z only, the name is
// matched in place: a search runs over tens of thousands of names at each
// key.
class NameQuery {
 public:
  explicit NameQuery(const std::string& query);

  bool isEmpty() const { return lowered_.empty(); }
  bool isIn(const std::string& name) const;
  // Whether every name that holds this query holds `earlier` too, so that
  // this one need look only among the earlier one's matches.
  bool narrows(const NameQuery& earlier) const { return lowered_.find(earlier.lowered_) != std::u32string::npos; }

 private:
  std::u32string lowered_;
  bool ascii_;
  std::string asciiText_;
};

}  // namespace vessora
