/*
 * Builds route values and turns them into text. The factories pair a case with its payload, and
 * the text form switches on the case, reads the matching payload and hands it to the overload for
 * its type. Two kinds of content are held back on the way: a sign-in shows its kind alone, and
 * links pass through one function that cuts them. Free text in modals is quoted and escaped, so
 * that a title cannot be mistaken for the syntax around it.
 */
#include "ui/routes/route.h"

namespace vessora {
namespace {

// Escapes quotes, backslashes, newlines, carriage returns and tabs, and copies other bytes as they
// are, so UTF-8 text passes through whole. For example, a"b becomes "a\"b", outer quotes included.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string optionalLink(const std::optional<std::string>& url) {
  return url ? "Optional(" + linkWithoutQuery(*url) + ")" : "nil";
}

std::string modalText(const Route::ModalSettings& settings) {
  using Kind = Route::ModalSettings::Kind;
  // The first two kinds have the same fields and differ only in the leading word. The other two
  // print just the fields their factories fill in.
  switch (settings.kind) {
    case Kind::closable:
    case Kind::modal:
      return std::string(settings.kind == Kind::closable ? "closable" : "modal") + "(title: " + quoted(settings.title) +
             ", description: " + quoted(settings.description) + ", buttonTitle: " + quoted(settings.buttonTitle) +
             ", action: " + optionalLink(settings.action) + ")";
    case Kind::modalNotification:
      return "modalNotification(closable: " + std::string(settings.closable ? "true" : "false") +
             ", title: " + quoted(settings.title) + ")";
    case Kind::image:
      return "image(named: " + quoted(settings.named) + ", title: " + quoted(settings.title) +
             ", buttonTitle: " + quoted(settings.buttonTitle) + ", action: " + optionalLink(settings.action) + ")";
  }
  return {};
}

const char* caseName(Route::Case kind) {
  // Indexed by the numeric value of the case, so the names must stay in the order of the enum:
  // hive is 0, show is 7, menu is 20. A case added to the enum needs its name at the same position
  // here.
  static constexpr const char* kNames[] = {
      "hive",     "killSwitch", "login",      "main",    "preference", "navigate", "modal",
      "show",     "undock",     "dock",       "customer", "tutorial",  "servers",  "connect",
      "disconnect", "update",   "hide",       "quit",    "notification", "back",   "menu"};
  return kNames[static_cast<int>(kind)];
}

}  // namespace

Route::Login Route::Login::authenticate(std::string username, std::string password, bool submit) {
  Login login(Kind::authenticate);
  login.username_ = std::move(username);
  login.password_ = std::move(password);
  login.submit_ = submit;
  return login;
}

Route::ModalSettings Route::ModalSettings::makeClosable(std::string title, std::string description,
                                                        std::string buttonTitle, std::optional<std::string> action) {
  return {.kind = Kind::closable, .title = std::move(title), .description = std::move(description),
          .buttonTitle = std::move(buttonTitle), .action = std::move(action)};
}

Route::ModalSettings Route::ModalSettings::makeModal(std::string title, std::string description,
                                                     std::string buttonTitle, std::optional<std::string> action) {
  return {.kind = Kind::modal, .title = std::move(title), .description = std::move(description),
          .buttonTitle = std::move(buttonTitle), .action = std::move(action)};
}

Route::ModalSettings Route::ModalSettings::makeNotification(bool closable, std::string title) {
  return {.kind = Kind::modalNotification, .title = std::move(title), .closable = closable};
}

Route::ModalSettings Route::ModalSettings::makeImage(std::string named, std::string title, std::string buttonTitle,
                                                     std::optional<std::string> action) {
  // Designated initializers must follow the order in which the struct declares its members, which
  // is why the image name comes last although it is the first parameter.
  return {.kind = Kind::image, .title = std::move(title), .buttonTitle = std::move(buttonTitle),
          .action = std::move(action), .named = std::move(named)};
}

std::optional<Route::Preference> Route::preferenceTab() const {
  // The payload is itself an optional, so two situations give the same empty result: a route of
  // another case, and a preference route that names no tab. Callers that need to tell them apart
  // must check the case.
  const auto* tab = std::get_if<std::optional<Preference>>(&payload_);
  return tab ? *tab : std::nullopt;
}

std::string description(Route::Hive type) { return type == Route::Hive::check ? "check" : "install"; }

std::string description(Route::Killswitch type) {
  switch (type) {
    case Route::Killswitch::prepare: return "prepare";
    case Route::Killswitch::refresh: return "refresh";
    case Route::Killswitch::enable: return "enable";
    case Route::Killswitch::disable: return "disable";
  }
  return {};
}

std::string description(Route::Main type) { return type == Route::Main::some ? "some" : "verifyAutologin"; }

std::string description(Route::Preference type) {
  switch (type) {
    case Route::Preference::account: return "account";
    case Route::Preference::options: return "options";
    case Route::Preference::protocol: return "protocol";
    case Route::Preference::logs: return "logs";
  }
  return {};
}

std::string description(const Route::Login& type) {
  using Kind = Route::Login::Kind;
  // Reads the kind only; the user name and password must stay out of this text.
  switch (type.kind()) {
    case Kind::authenticate: return "authenticate";
    case Kind::authorize: return "authorize";
    case Kind::restore: return "restore";
    case Kind::refresh: return "refresh";
    case Kind::signout: return "signout";
    case Kind::signoutPrefill: return "signoutPrefill";
    case Kind::clear: return "clear";
  }
  return {};
}

std::string linkWithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string Route::description() const {
  using vessora::description;
  // The using-declaration above is needed because this member's name hides the free functions. The
  // dereferences below rely on the factories having stored the payload that belongs to the case.
  switch (kind_) {
    case Case::hive: return "hive(" + description(*hiveType()) + ")";
    case Case::killSwitch: return "killSwitch(" + description(*killSwitchType()) + ")";
    case Case::login: return "login(" + description(*loginType()) + ")";
    // The type is left out, so both main routes read the same.
    case Case::main: return "main";
    case Case::preference: {
      const auto tab = preferenceTab();
      return "preference(" + (tab ? "Optional(" + description(*tab) + ")" : std::string("nil")) + ")";
    }
    case Case::navigate: return "navigate: " + linkWithoutQuery(*url());
    case Case::modal: return "modal: " + modalText(*modalSettings());
    default: return caseName(kind_);
  }
}

}  // namespace vessora
