#pragma once

#include <optional>
#include <string>
#include <variant>

namespace vessora {

// The one vocabulary in which every part of the application asks for
// navigation. A route is a plain value: it refers to no screen or object.
class Route {
 public:
  enum class Hive { check, install };
  enum class Killswitch { prepare, refresh, enable, disable };
  enum class Main { some, verifyAutologin };
  enum class Preference { account, options, protocol, logs };

  // The sign-in flows. `authenticate` carries credentials, which no text
  // form of a route ever shows.
  class Login {
   public:
    enum class Kind { authenticate, authorize, restore, refresh, signout, signoutPrefill, clear };

    // A simple case; `authenticate` needs its payload (below).
    constexpr Login(Kind kind) : kind_(kind) {}  // NOLINT: cases convert like the enum they stand for
    static Login authenticate(std::string username, std::string password, bool submit);

    Kind kind() const { return kind_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // Sign in at once (a deep link) rather than only fill the form.
    bool submit() const { return submit_; }

    friend bool operator==(const Login&, const Login&) = default;

   private:
    Kind kind_;
    std::string username_;
    std::string password_;
    bool submit_ = false;
  };

  // The content of a modal dialog. `action` is the link its button opens.
  struct ModalSettings {
    enum class Kind { closable, modal, modalNotification, image };
    Kind kind = Kind::modal;
    std::string title;
    std::string description;  // closable, modal
    std::string buttonTitle;  // closable, modal, image
    std::optional<std::string> action;  // closable, modal, image
    bool closable = false;  // modalNotification
    std::string named;  // image

    static ModalSettings makeClosable(std::string title, std::string description, std::string buttonTitle,
                                      std::optional<std::string> action);
    static ModalSettings makeModal(std::string title, std::string description, std::string buttonTitle,
                                   std::optional<std::string> action);
    static ModalSettings makeNotification(bool closable, std::string title);
    static ModalSettings makeImage(std::string named, std::string title, std::string buttonTitle,
                                   std::optional<std::string> action);
  };

  // The cases, in the vocabulary's order.
  enum class Case {
    hive, killSwitch, login, main, preference, navigate, modal, show, undock, dock, customer, tutorial,
    servers, connect, disconnect, update, hide, quit, notification, back, menu
  };

  // A case without payload.
  constexpr Route(Case kind) : kind_(kind) {}  // NOLINT: a case converts to its route

  // The cases without payload, by name.
  static const Route show, undock, dock, customer, tutorial, servers, connect, disconnect, update, hide, quit,
      notification, back, menu;

  static Route hive(Hive type) { return Route(Case::hive, type); }
  static Route killSwitch(Killswitch type) { return Route(Case::killSwitch, type); }
  static Route login(Login type) { return Route(Case::login, std::move(type)); }
  static Route main(Main type) { return Route(Case::main, type); }
  static Route preference(std::optional<Preference> tab) { return Route(Case::preference, tab); }
  // A web page for the default browser (the text of an absolute URL).
  static Route navigate(std::string url) { return Route(Case::navigate, std::move(url)); }
  static Route modal(ModalSettings settings) { return Route(Case::modal, std::move(settings)); }

  Case kind() const { return kind_; }
  bool is(Case kind) const { return kind_ == kind; }

  // The payload of the matching case, else null.
  const Hive* hiveType() const { return std::get_if<Hive>(&payload_); }
  const Killswitch* killSwitchType() const { return std::get_if<Killswitch>(&payload_); }
  const Login* loginType() const { return std::get_if<Login>(&payload_); }
  const Main* mainType() const { return std::get_if<Main>(&payload_); }
  // Absent tab: the preferences window's current or first pane.
  std::optional<Preference> preferenceTab() const;
  const std::string* url() const { return std::get_if<std::string>(&payload_); }
  const ModalSettings* modalSettings() const { return std::get_if<ModalSettings>(&payload_); }

  // The text form, which the stored event log shows. Credentials never
  // appear in it, and links are shown without their query and fragment
  // (they may carry tokens).
  std::string description() const;

 private:
  using Payload = std::variant<std::monostate, Hive, Killswitch, Login, Main, std::optional<Preference>, std::string,
                               ModalSettings>;
  Route(Case kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Case kind_;
  Payload payload_;
};

inline const Route Route::show{Case::show};
inline const Route Route::undock{Case::undock};
inline const Route Route::dock{Case::dock};
inline const Route Route::customer{Case::customer};
inline const Route Route::tutorial{Case::tutorial};
inline const Route Route::servers{Case::servers};
inline const Route Route::connect{Case::connect};
inline const Route Route::disconnect{Case::disconnect};
inline const Route Route::update{Case::update};
inline const Route Route::hide{Case::hide};
inline const Route Route::quit{Case::quit};
inline const Route Route::notification{Case::notification};
inline const Route Route::back{Case::back};
inline const Route Route::menu{Case::menu};

std::string description(Route::Hive type);
std::string description(Route::Killswitch type);
std::string description(Route::Main type);
std::string description(Route::Preference type);
std::string description(const Route::Login& type);

// The link as it may be shown or logged: without query and fragment.
std::string linkWithoutQuery(const std::string& url);

}  // namespace vessora
