#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application_host.h"
#include "foundation/support/crypto.h"
#include "app/window_containers.h"
#include "ui/routes/coordinator_protocol.h"

namespace vessora::testing {

// What the fakes below saw, in order, as short lines.
using Journal = std::shared_ptr<std::vector<std::string>>;

// A coordinator that accepts the routes its predicate names and writes what
// it is asked and told.
class RecordingCoordinator final : public CoordinatorProtocol {
 public:
  // The name starts each line this coordinator writes, which tells several coordinators on one
  // journal apart. The predicate must be callable, since canHandle calls it without a check.
  RecordingCoordinator(std::string name, Journal journal, std::function<bool(const Route&)> accepts)
      : name_(std::move(name)), journal_(std::move(journal)), accepts_(std::move(accepts)) {}

  void start() override { journal_->push_back(name_ + " start"); }
  // The line is written before the base class runs, so it precedes whatever the completion adds to
  // the journal. The completion itself is left to the base class.
  void finish(bool animated, const std::function<void()>& completion) override {
    journal_->push_back(name_ + (animated ? " finish animated" : " finish"));
    CoordinatorProtocol::finish(animated, completion);
  }
  void navigate(const Route& route) override { journal_->push_back(name_ + " " + route.description()); }
  // Asking leaves no journal line; a test that cares about it sets onAsked, which runs before the
  // predicate and so sees refused routes too.
  bool canHandle(const Route& route) override {
    if (onAsked) onAsked(route);
    return accepts_(route);
  }
  const std::string& name() const { return name_; }

  std::function<void(const Route&)> onAsked;

 private:
  std::string name_;
  Journal journal_;
  std::function<bool(const Route&)> accepts_;
};

// The returned predicate owns its copy of the cases and may outlive the caller's list. An empty
// list accepts no route.
inline std::function<bool(const Route&)> accepting(std::vector<Route::Case> cases) {
  return [cases](const Route& route) {
    for (auto c : cases) {
      if (route.is(c)) return true;
    }
    return false;
  };
}

class FakeHost final : public ApplicationHost {
 public:
  explicit FakeHost(Journal journal) : journal_(std::move(journal)) {}
  void activate() override { journal_->push_back("activate"); }
  void hide() override { journal_->push_back("hide"); }
  void quitEnded() override { journal_->push_back("quit ended"); }

 private:
  Journal journal_;
};

// Containers as plain state: which style is up, what was shown where.
class FakeContainers final : public WindowContainers {
 public:
  // Starts in the popover unless told otherwise. One flag stands for both styles, so hasPopover
  // and hasWindow are exact opposites and can't both be true.
  explicit FakeContainers(Journal journal, bool docked = true) : journal_(std::move(journal)), docked_(docked) {}

  std::shared_ptr<ViewControllersStackManager> stackManager() const override { return nullptr; }
  bool hasPopover() const override { return docked_; }
  bool hasWindow() const override { return !docked_; }
  // Without a status button nothing is shown and nothing is journalled, so a test can tell a
  // refused popover from one that came up.
  bool showPopover() override {
    if (!hasButton) return false;
    journal_->push_back("show popover");
    return true;
  }
  std::optional<appkit::Point> statusButtonWindowCentre() const override { return centre; }
  // Coordinates are cut to whole numbers to keep the lines easy to compare: an anchor of 700.9,
  // 889 gives "show window at 700,889", with " kept" added when the position is kept.
  void showWindow(appkit::Point anchor, bool keepPosition) override {
    journal_->push_back("show window at " + std::to_string(int(anchor.x)) + "," + std::to_string(int(anchor.y)) +
                        (keepPosition ? " kept" : ""));
  }
  // Succeeds only from the popover; a second call in a row returns false and writes nothing. The
  // pinned flag is left as it was.
  bool moveContentToWindow() override {
    if (!docked_) return false;
    docked_ = false;
    journal_->push_back("content to window");
    return true;
  }
  // The mirror of moveContentToWindow, except that a successful move also clears the pinned flag.
  // Set the flag again afterwards if a test needs it.
  bool moveContentToPopover() override {
    if (docked_) return false;
    docked_ = true;
    pinned = false;
    journal_->push_back("content to popover");
    return true;
  }
  // The two mark calls only write a line; they don't change which style the fake reports.
  void markUndocked() override { journal_->push_back("mark undocked"); }
  void markDocked() override { journal_->push_back("mark docked"); }
  void setPopoverPinned(bool value) override { pinned = value; }
  bool isPopoverPinned() const override { return pinned; }

  bool hasButton = true;
  // Tests may move this point or reset it to nullopt to act out a status button with no known
  // position.
  std::optional<appkit::Point> centre = appkit::Point{700, 889};
  bool pinned = true;

 private:
  Journal journal_;
  bool docked_;
};

// An "auth" link as the provider makes it: five unused characters, then the
// A sign-in link carrying `bytes` as URL-safe Base64 with its padding
// percent-encoded; tests make raw blobs no provider would make with it.
inline std::string authLink(const Data& bytes) {
  // The last two characters, for the values 62 and 63, are '-' and '_' in place of the '+' and '/'
  // of standard Base64.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text = "vessoravpn://auth?abcde";
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes fill 24 bits, read out as four groups of six. The single byte 0x42 gives the
    // groups 16 and 32, then two paddings: "Qg%3D%3D".
    std::uint32_t bits = bytes[i] << 16;
    if (i + 1 < bytes.size()) bits |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) bits |= bytes[i + 2];
    text += kAlphabet[(bits >> 18) & 63];
    text += kAlphabet[(bits >> 12) & 63];
    text += i + 1 < bytes.size() ? std::string(1, kAlphabet[(bits >> 6) & 63]) : "%3D";
    text += i + 2 < bytes.size() ? std::string(1, kAlphabet[bits & 63]) : "%3D";
  }
  return text;
}

// The link a provider makes: the IV and the ciphertext of `plaintext`.
inline std::string authLink(const std::string& plaintext, std::string_view apiKey, Data iv = Data(16, 0x42)) {
  // The SHA-256 digest of the API key serves as the AES key because it is 32 bytes long, the key
  // length AES-256 needs, whatever the length of the API key.
  const auto encrypted = aes256CBCCrypt(Data(plaintext.begin(), plaintext.end()), crypto::Operation::encrypt,
                                        sha256Digest(Data(apiKey.begin(), apiKey.end())), iv);
  // The IV goes first and unencrypted, since the reader needs it before it can decrypt the rest.
  // The fixed default IV makes the same plaintext and key give the same link on each run.
  Data bytes = iv;
  bytes.insert(bytes.end(), encrypted->begin(), encrypted->end());
  return authLink(bytes);
}

}  // namespace vessora::testing
