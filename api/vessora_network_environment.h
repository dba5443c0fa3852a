#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "api/network_environment.h"

namespace vessora {

// One position in the production or the development host list.
class VessoraNetworkEnvironment final : public NetworkEnvironmentSwitchable {
 public:
  enum class Case { production, development };
  using Hosts = std::shared_ptr<const std::vector<std::string>>;

  // The lists of the deployment settings. Nothing when `index` is outside.
  static std::shared_ptr<const VessoraNetworkEnvironment> production(std::size_t index = 0);
  static std::shared_ptr<const VessoraNetworkEnvironment> development(std::size_t index = 0);
  // The same with a list of one's own. Nothing when `index` is outside it.
  static std::shared_ptr<const VessoraNetworkEnvironment> make(Case which, Hosts hosts, std::size_t index = 0);

  Case which() const { return case_; }
  std::size_t index() const { return index_; }

  std::string host() const override { return (*hosts_)[index_]; }
  bool hasNext() const override { return index_ + 1 < hosts_->size(); }
  Ptr next() const override { return make(case_, hosts_, index_ + 1); }
  Ptr first() const override { return make(case_, hosts_, 0); }

  VessoraNetworkEnvironment(Case which, Hosts hosts, std::size_t index)
      : case_(which), hosts_(std::move(hosts)), index_(index) {}

 private:
  Case case_;
  Hosts hosts_;
  std::size_t index_;
};

}  // namespace vessora
