/*
 * Turns rule text into a RuleSet, or into an error that names the first bad line. Each line is cut
 * into tokens, its macros are replaced, and a LineParser then walks the words in the fixed order
 * the grammar allows. Helpers throw Failure, which parseRules catches and returns with the line
 * number. Macros and the growing rule set are the only state carried from line to line, so a macro
 * must be defined above its use.
 */
#include "platform/pfctl/pf_parser.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <vector>

namespace vessora::pf {

namespace {

// Carries only the text; parseRules knows the line and adds its number.
struct Failure {
  std::string message;
};

// Root reads files a user wrote: whatever is in them, the work stays small.
// Our own rule sets are a few dozen lines with short lists.
constexpr std::size_t kMostTokensPerLine = 512;
// Counts the items of one braced list; the commas and braces are not counted.
constexpr std::size_t kMostListItems = 256;
// Counts different names, since a repeated one is dropped before this bound is checked.
constexpr std::size_t kMostSkippedInterfaces = 64;
constexpr std::size_t kMostRules = 1024;
// Redefining a known macro still works when the table is full.
constexpr std::size_t kMostMacros = 256;

// Words, "{", "}", ",", "=", quoted strings (marked by a leading quote),
// with "#" comments cut off.
std::optional<std::vector<std::string>> tokenize(std::string_view line, std::string& problem) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // A "#" inside quotes does not end the line here, because the quoted branch takes the string
    // whole. A macro's value is tokenized a second time, though, and there it does: "a # b" leaves
    // just a.
    if (c == '#') break;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '{' || c == '}' || c == ',' || c == '=' || c == '!') {
      tokens.emplace_back(1, c);
      ++i;
    } else if (c == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) {
        problem = "unterminated quoted string";
        return std::nullopt;
      }
      // The opening quote stays and the closing one goes, so "en0" becomes the token "en0 with one
      // quote in front. No plain word can start that way, which lets later steps tell the two
      // apart.
      tokens.push_back("\"" + std::string(line.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else {
      // A word runs up to a blank or one of the marks, so a,b gives three tokens without any
      // blanks. Other characters stay inside the word: en0;rm is one token, which the interface
      // check then refuses.
      std::size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
             std::string_view("{},=!#\"").find(line[end]) == std::string_view::npos) {
        ++end;
      }
      tokens.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return tokens;
}

// Stricter than interface names: a macro name takes no dash or dot and cannot start with a digit.
bool isName(std::string_view word) {
  if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_')) return false;
  for (char c : word) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Linux allows 15 characters and a terminating zero. The limited alphabet also keeps quotes,
// blanks and semicolons out of names that end up quoted in the nftables script.
bool isInterfaceName(std::string_view word) {
  if (word.empty() || word.size() > 15) return false;
  for (char c : word) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

// The whole word must be digits: from_chars stops at the first other character, so 80x fails the
// test of the end. Empty and overflowing words come back as errors, and -1 parses but is below
// zero.
std::optional<int> number(std::string_view word, int max) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || value < 0 || value > max) return std::nullopt;
  return value;
}

bool isIPv4Address(std::string_view word) {
  std::string address(word);
  const std::size_t slash = address.find('/');
  if (slash != std::string::npos) {
    if (!number(std::string_view(address).substr(slash + 1), 32)) return false;
    address.resize(slash);
  }
  in_addr parsed{};
  return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

// A cursor over the tokens of one line. accept moves on only when the word matches, so optional
// words can be tried one after another; next and expect throw when the line does not go on as
// needed.
class LineParser {
 public:
  explicit LineParser(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

  bool atEnd() const { return position_ == tokens_.size(); }
  const std::string* peek() const { return atEnd() ? nullptr : &tokens_[position_]; }
  bool accept(std::string_view word) {
    if (atEnd() || tokens_[position_] != word) return false;
    ++position_;
    return true;
  }
  // Takes whatever token comes, even a brace or comma, so callers have to check what they get.
  std::string next(std::string_view what) {
    if (atEnd()) throw Failure{"expected " + std::string(what) + " at end of line"};
    return tokens_[position_++];
  }
  void expect(std::string_view word) {
    if (!accept(word)) throw Failure{"expected \"" + std::string(word) + "\"" + found()};
  }
  // Whatever the grammar did not consume fails the line, which is how "flags S/SA" after a port is
  // refused instead of ignored.
  void expectEnd() {
    if (!atEnd()) throw Failure{"unsupported \"" + tokens_[position_] + "\""};
  }
  std::string found() const { return atEnd() ? " at end of line" : ", found \"" + tokens_[position_] + "\""; }

  // One word, or a braced list of words separated by commas or blanks.
  std::vector<std::string> list(std::string_view what) {
    if (!accept("{")) return {next(what)};
    std::vector<std::string> items;
    // Commas are skipped wherever they stand, so { a b } and { a, b, } give the same two items. If
    // the closing brace is missing, next throws at the end of the line, which ends the loop.
    while (!accept("}")) {
      if (accept(",")) continue;
      if (items.size() == kMostListItems) throw Failure{"list longer than " + std::to_string(kMostListItems)};
      items.push_back(next(what));
    }
    if (items.empty()) throw Failure{"empty list"};
    return items;
  }

 private:
  std::vector<std::string> tokens_;
  std::size_t position_ = 0;
};

std::string interfaceName(LineParser& line) {
  if (line.accept("!")) throw Failure{"negated interfaces are not supported"};
  std::string name = line.next("an interface");
  if (!isInterfaceName(name)) throw Failure{"not an interface name: \"" + name + "\""};
  return name;
}

std::vector<std::string> addresses(LineParser& line) {
  if (line.accept("!")) throw Failure{"negated addresses are not supported"};
  // "any" gives the same empty list as a rule without addresses: empty means no restriction. It
  // works only as a single word, since inside braces it would be checked as an address.
  if (line.accept("any")) return {};
  std::vector<std::string> items = line.list("an address");
  for (const std::string& item : items) {
    // The check at the top sees only a "!" before the list; one inside the braces arrives here as
    // an item of its own.
    if (item == "!") throw Failure{"negated addresses are not supported"};
    if (!isIPv4Address(item)) throw Failure{"not an IPv4 address or network: \"" + item + "\""};
  }
  return items;
}

PortRange port(LineParser& line) {
  const std::string word = line.next("a port");
  const std::size_t colon = word.find(':');
  // Without a colon substr takes the whole word, and the high end copies the low one: 53 becomes
  // 53 to 53, and 67:68 becomes 67 to 68. A missing end, as in 80:, is an empty number and fails.
  const auto low = number(std::string_view(word).substr(0, colon), 65535);
  const auto high = colon == std::string::npos ? low : number(std::string_view(word).substr(colon + 1), 65535);
  if (!low || !high || *low > *high) throw Failure{"not a port or port range: \"" + word + "\""};
  return {static_cast<std::uint16_t>(*low), static_cast<std::uint16_t>(*high)};
}

Rule filterRule(LineParser& line, Action action) {
  Rule rule;
  rule.action = action;
  // Without a word of its own the rule's policy stays unset, and the set's applies. A policy after
  // "pass" is not consumed and fails the line.
  if (action == Action::block) {
    if (line.accept("drop")) rule.blockPolicy = BlockPolicy::drop;
    else if (line.accept("return")) rule.blockPolicy = BlockPolicy::reject;
  }
  if (line.accept("in")) rule.direction = Direction::in;
  else if (line.accept("out")) rule.direction = Direction::out;
  rule.quick = line.accept("quick");
  if (line.accept("on")) rule.interface = interfaceName(line);
  if (line.accept("inet6")) throw Failure{"IPv6 rules are not supported: IPv6 is blocked while the filter is on"};
  line.accept("inet");
  if (line.accept("proto")) {
    rule.protocols = line.list("a protocol");
    for (const std::string& p : rule.protocols) {
      if (p != "tcp" && p != "udp" && p != "icmp") throw Failure{"unsupported protocol \"" + p + "\""};
    }
  }
  // all_of is true for an empty list, so a rule without protocols has to be excluded first. A list
  // such as { tcp icmp } allows no ports either.
  const bool portsAllowed = !rule.protocols.empty() &&
                            std::all_of(rule.protocols.begin(), rule.protocols.end(),
                                        [](const std::string& p) { return p == "tcp" || p == "udp"; });
  if (!line.accept("all")) {
    if (line.accept("from")) {
      rule.from = addresses(line);
      if (line.accept("port")) rule.fromPort = port(line);
    }
    if (line.accept("to")) {
      rule.to = addresses(line);
      if (line.accept("port")) rule.toPort = port(line);
    }
  }
  if ((rule.fromPort || rule.toPort) && !portsAllowed) throw Failure{"ports need proto tcp or udp"};
  if (line.accept("icmp-type")) {
    // The list must be exactly one icmp, so a type can never sit on a rule that also covers tcp or
    // udp.
    if (rule.protocols != std::vector<std::string>{"icmp"}) throw Failure{"icmp-type needs proto icmp"};
    const auto type = number(line.next("an ICMP type"), 255);
    if (!type) throw Failure{"not an ICMP type"};
    rule.icmp = IcmpMatch{*type, std::nullopt};
    if (line.accept("code")) {
      const auto code = number(line.next("an ICMP code"), 255);
      if (!code) throw Failure{"not an ICMP code"};
      rule.icmp->code = *code;
    }
  }
  // Our filter tracks every connection a pass rule lets through, which is
  // what "keep state" asks for.
  if (line.accept("keep")) line.expect("state");
  line.expectEnd();
  return rule;
}

void option(LineParser& line, RuleSet& set) {
  const std::string name = line.next("an option");
  if (name == "block-policy") {
    // A later policy line replaces an earlier one and also covers rules above it, since rules do
    // not copy the set's policy.
    const std::string policy = line.next("a block policy");
    if (policy == "drop") set.blockPolicy = BlockPolicy::drop;
    else if (policy == "return") set.blockPolicy = BlockPolicy::reject;
    else throw Failure{"unknown block policy \"" + policy + "\""};
  } else if (name == "ruleset-optimization") {
    // Only changes how rules are evaluated, never what passes.
    const std::string level = line.next("an optimization level");
    if (level != "none" && level != "basic" && level != "profile") throw Failure{"unknown optimization \"" + level + "\""};
  } else if (name == "skip") {
    line.expect("on");
    const std::vector<std::string> names = line.list("an interface");
    for (const std::string& n : names) {
      if (!isInterfaceName(n)) throw Failure{"not an interface name: \"" + n + "\""};
      if (std::find(set.skip.begin(), set.skip.end(), n) != set.skip.end()) continue;
      if (set.skip.size() == kMostSkippedInterfaces) {
        throw Failure{"more than " + std::to_string(kMostSkippedInterfaces) + " skipped interfaces"};
      }
      set.skip.push_back(n);
    }
  } else {
    throw Failure{"unsupported option \"" + name + "\""};
  }
  line.expectEnd();
}

// Macro values are stored already expanded, so one lookup per token is enough and nothing
// recurses. A macro that names itself gets its previous value, or fails as undefined if it had
// none.
std::vector<std::string> expandMacros(const std::vector<std::string>& tokens,
                                      const std::map<std::string, std::vector<std::string>>& macros) {
  std::vector<std::string> expanded;
  for (const std::string& token : tokens) {
    if (token.starts_with("\"")) throw Failure{"unexpected quoted string"};
    if (!token.starts_with("$")) {
      expanded.push_back(token);
      continue;
    }
    const auto found = macros.find(token.substr(1));
    if (found == macros.end()) throw Failure{"undefined macro " + token};
    // Macros made of macros double with every line: the bound is checked
    // before the copy, so no expansion ever grows past it.
    if (found->second.size() > kMostTokensPerLine - expanded.size()) {
      throw Failure{"expands to more than " + std::to_string(kMostTokensPerLine) + " words"};
    }
    expanded.insert(expanded.end(), found->second.begin(), found->second.end());
  }
  if (expanded.size() > kMostTokensPerLine) throw Failure{"more than " + std::to_string(kMostTokensPerLine) + " words"};
  return expanded;
}

}  // namespace

// The first failure returns at once and drops the set built so far. Empty text is no failure: it
// gives a set with no rules.
Result<RuleSet> parseRules(std::string_view text) {
  RuleSet set;
  std::map<std::string, std::vector<std::string>> macros;
  int number = 0;
  std::size_t start = 0;
  // The bound includes the end of the text, so the empty piece after a final newline is visited as
  // well; it has no tokens and is skipped.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++number;
    std::string problem;
    auto tokens = tokenize(raw, problem);
    if (!tokens) return ParseError{number, problem};
    if (tokens->empty()) continue;
    try {
      // Definitions are handled before expansion, so the name on the left is taken literally.
      if (tokens->size() >= 2 && (*tokens)[1] == "=") {
        if (!isName((*tokens)[0])) throw Failure{"not a macro name: \"" + (*tokens)[0] + "\""};
        if (tokens->size() != 3 || !(*tokens)[2].starts_with("\"")) throw Failure{"a macro's value is one quoted string"};
        std::string inner;
        auto value = tokenize((*tokens)[2].substr(1), inner);
        if (!value || value->empty()) throw Failure{"unusable macro value"};
        if (macros.size() == kMostMacros && !macros.contains((*tokens)[0])) {
          throw Failure{"more than " + std::to_string(kMostMacros) + " macros"};
        }
        // A new definition affects only the lines below, since lines above have been expanded
        // already.
        macros[(*tokens)[0]] = expandMacros(*value, macros);
        continue;
      }
      if (tokens->size() > kMostTokensPerLine) throw Failure{"more than " + std::to_string(kMostTokensPerLine) + " words"};
      LineParser line(expandMacros(*tokens, macros));
      const std::string keyword = line.next("a keyword");
      if (keyword == "set") {
        option(line, set);
      } else if (keyword == "antispoof") {
        // Its blocks are quick: they must stand before every quick rule to
        // mean here what they mean in the file.
        if (std::any_of(set.rules.begin(), set.rules.end(), [](const Rule& r) { return r.quick; })) {
          throw Failure{"antispoof must come before the quick rules"};
        }
        line.expect("for");
        Antispoof antispoof{interfaceName(line)};
        if (line.accept("inet6")) throw Failure{"IPv6 rules are not supported: IPv6 is blocked while the filter is on"};
        line.accept("inet");
        line.expectEnd();
        if (set.antispoof.size() == kMostRules) throw Failure{"more than " + std::to_string(kMostRules) + " antispoof lines"};
        set.antispoof.push_back(antispoof);
      } else if (keyword == "pass" || keyword == "block") {
        // A rule counts once here, however many addresses its lists hold.
        if (set.rules.size() == kMostRules) throw Failure{"more than " + std::to_string(kMostRules) + " rules"};
        set.rules.push_back(filterRule(line, keyword == "pass" ? Action::pass : Action::block));
      } else {
        throw Failure{"unsupported statement \"" + keyword + "\""};
      }
    } catch (const Failure& failure) {
      return ParseError{number, failure.message};
    }
  }
  return set;
}

}  // namespace vessora::pf
