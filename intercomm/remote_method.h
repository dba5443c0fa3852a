/*
 * Turns a table of member pointers into both ends of a protocol. Codec maps one C++ type to a wire
 * value and its declared kind; CompletionTraits and MemberTraits take a signature apart so that
 * RemoteMethod can describe and dispatch the member. An Exporter looks up the incoming selector,
 * decodes the arguments, calls the member and sends the completion's values through the reply,
 * while RemoteCaller encodes a call and decodes what returns. Decoding relies on messages having
 * been checked against the description first.
 */
#pragma once

// Binds the intercomm protocols to the IPC layer: each protocol method is
// described once (selector and member), and from that come the interface
// the connection checks messages against, the dispatch of incoming calls to
// an exported object, and the encoding of outgoing calls by a proxy.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "intercomm/hardware_port.h"
#include "intercomm/hive_vpn_type.h"
#include "platform/base/error.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/interface.h"

namespace vessora::intercomm {

using Kind = ipc::ValueType::Kind;

// Only declared, so a parameter or reply type without a specialization below fails to compile. In
// each one type() must agree with encode and decode, since it is what a message is checked
// against.
template <typename T>
struct Codec;

template <>
struct Codec<bool> {
  static ipc::ValueType type() { return {Kind::boolean}; }
  static ipc::Value encode(bool v) { return v; }
  static bool decode(const ipc::Value& v) { return v.get<bool>(); }
};

template <>
struct Codec<std::int64_t> {
  static ipc::ValueType type() { return {Kind::integer}; }
  static ipc::Value encode(std::int64_t v) { return v; }
  static std::int64_t decode(const ipc::Value& v) { return v.get<std::int64_t>(); }
};

// Travels as the enumerator's number under the plain integer kind, so both ends must give the
// enumerators the same numbers.
template <>
struct Codec<HiveVPNType> {
  static ipc::ValueType type() { return {Kind::integer}; }
  static ipc::Value encode(HiveVPNType v) { return static_cast<std::int64_t>(v); }
  static HiveVPNType decode(const ipc::Value& v) { return static_cast<HiveVPNType>(v.get<std::int64_t>()); }
};

template <>
struct Codec<std::string> {
  static ipc::ValueType type() { return {Kind::string}; }
  static ipc::Value encode(const std::string& v) { return v; }
  static std::string decode(const ipc::Value& v) { return v.get<std::string>(); }
};

template <>
struct Codec<std::vector<std::string>> {
  static ipc::ValueType type() { return {Kind::stringArray}; }
  static ipc::Value encode(const std::vector<std::string>& v) { return ipc::Array(v.begin(), v.end()); }
  static std::vector<std::string> decode(const ipc::Value& v) {
    std::vector<std::string> strings;
    for (const ipc::Value& element : v.get<ipc::Array>()) strings.push_back(element.get<std::string>());
    return strings;
  }
};

template <>
struct Codec<std::map<std::string, std::vector<std::string>>> {
  using Strings = Codec<std::vector<std::string>>;
  static ipc::ValueType type() { return {Kind::stringArrayDictionary}; }
  static ipc::Value encode(const std::map<std::string, std::vector<std::string>>& v) {
    ipc::Dictionary dictionary;
    for (const auto& [key, strings] : v) dictionary.emplace(key, Strings::encode(strings));
    return dictionary;
  }
  static std::map<std::string, std::vector<std::string>> decode(const ipc::Value& v) {
    std::map<std::string, std::vector<std::string>> map;
    for (const auto& [key, strings] : v.get<ipc::Dictionary>()) map.emplace(key, Strings::decode(strings));
    return map;
  }
};

// An empty Value stands for no error; on the way back whatever is not a RemoteError reads as
// nullopt.
template <>
struct Codec<std::optional<ipc::RemoteError>> {
  static ipc::ValueType type() { return {Kind::optionalError}; }
  static ipc::Value encode(const std::optional<ipc::RemoteError>& v) { return v ? ipc::Value(*v) : ipc::Value(); }
  static std::optional<ipc::RemoteError> decode(const ipc::Value& v) {
    if (const auto* error = v.getIf<ipc::RemoteError>()) return *error;
    return std::nullopt;
  }
};

template <>
struct Codec<std::vector<HardwarePort>> {
  static ipc::ValueType type() { return {Kind::objectArray, HardwarePort::kClassName}; }
  static ipc::Value encode(const std::vector<HardwarePort>& v) {
    ipc::Array array;
    for (const HardwarePort& port : v) array.emplace_back(port.encode());
    return array;
  }
  static std::vector<HardwarePort> decode(const ipc::Value& v) {
    std::vector<HardwarePort> ports;
    for (const ipc::Value& element : v.get<ipc::Array>()) ports.push_back(HardwarePort::decode(element.get<ipc::ArchivedObject>()));
    return ports;
  }
};

// Defined only for std::function returning void, so a member's last parameter and the completion
// passed to RemoteCaller::call must have that type; a bare lambda would not match.
template <typename Completion>
struct CompletionTraits;

template <typename... Rs>
struct CompletionTraits<std::function<void(Rs...)>> {
  static std::vector<ipc::ValueType> types() { return {Codec<std::decay_t<Rs>>::type()...}; }

  // The reply block handed to the implementation: encodes what it is given.
  static std::function<void(Rs...)> replying(ipc::Reply reply) {
    // Owns the reply, so the implementation may keep this block and answer after dispatch has
    // returned. The braces encode the values in parameter order.
    return [reply = std::move(reply)](Rs... values) { reply({Codec<std::decay_t<Rs>>::encode(values)...}); };
  }

  // Calls `completion` with a reply already checked against `types()`.
  static void deliver(const std::function<void(Rs...)>& completion, const ipc::Arguments& values) {
    deliver(completion, values, std::index_sequence_for<Rs...>{});
  }

 private:
  // Expands to one decode per position: a completion taking a bool and a string is called with
  // values[0] and values[1] decoded. The number of values is not compared here.
  template <std::size_t... I>
  static void deliver(const std::function<void(Rs...)>& completion, const ipc::Arguments& values,
                      std::index_sequence<I...>) {
    completion(Codec<std::decay_t<Rs>>::decode(values[I])...);
  }
};

template <typename Member>
struct MemberTraits;

// Matches non-const members returning void; other signatures have no traits and do not compile.
// Decaying the parameters lets a const std::string& find the std::string codec.
template <typename C, typename... Ps>
struct MemberTraits<void (C::*)(Ps...)> {
  using Class = C;
  using Parameters = std::tuple<std::decay_t<Ps>...>;
  // The last parameter is the completion and is not sent as an argument. A member taking a string,
  // a bool and a completion gives 3 - 1 = 2, so elements 0 and 1 travel and element 2 is the
  // Completion; a member with only a completion gives 0.
  static constexpr std::size_t kArgumentCount = sizeof...(Ps) - 1;
  using Completion = std::tuple_element_t<kArgumentCount, Parameters>;
  template <std::size_t I>
  using Argument = std::tuple_element_t<I, Parameters>;
};

// One protocol method: its selector and the member that serves it.
template <auto Member>
struct RemoteMethod {
  using Traits = MemberTraits<decltype(Member)>;
  using Class = typename Traits::Class;
  using Completion = typename Traits::Completion;

  // The key by which Exporter finds the method; it must equal the string a proxy passes to
  // RemoteCaller::call.
  std::string selector;

  ipc::Method describe() const { return describe(std::make_index_sequence<Traits::kArgumentCount>{}); }

  // Calls the member with arguments already checked against `describe()`.
  void dispatch(Class& object, const ipc::Arguments& arguments, ipc::Reply reply) const {
    dispatch(object, arguments, std::move(reply), std::make_index_sequence<Traits::kArgumentCount>{});
  }

 private:
  template <std::size_t... I>
  ipc::Method describe(std::index_sequence<I...>) const {
    return {selector, {Codec<typename Traits::template Argument<I>>::type()...}, CompletionTraits<Completion>::types()};
  }
  template <std::size_t... I>
  void dispatch(Class& object, const ipc::Arguments& arguments, ipc::Reply reply, std::index_sequence<I...>) const {
    (object.*Member)(Codec<typename Traits::template Argument<I>>::decode(arguments[I])...,
                     CompletionTraits<Completion>::replying(std::move(reply)));
  }
};

// The interface made of `methods`, in their order.
template <typename... Methods>
ipc::Interface describeInterface(std::string name, const std::tuple<Methods...>& methods) {
  std::vector<ipc::Method> list;
  // The comma fold runs left to right, which keeps the table's order.
  std::apply([&](const auto&... m) { (list.push_back(m.describe()), ...); }, methods);
  return ipc::Interface(std::move(name), std::move(list));
}

// The object that serves a method declared by Class, found in what was
// exported: the exported object itself, unless a protocol made of parts
// says which of them.
template <typename Class, typename Protocol>
struct PartOf {
  // Compiles when Protocol is Class or derives from it; otherwise a specialization has to pick the
  // part.
  static Class& in(Protocol& object) { return object; }
};

// Serves incoming calls of `methods` with an implementation of Protocol.
template <typename Protocol, typename MethodTable>
class Exporter final : public ipc::ExportedObject {
 public:
  Exporter(std::shared_ptr<Protocol> object, const MethodTable& methods) : object_(std::move(object)) {
    std::apply([&](const auto&... m) { (add(m), ...); }, methods);
  }

  // A selector outside the table runs no member and leaves the reply uncalled.
  void handle(const std::string& selector, ipc::Arguments arguments, ipc::Reply reply) override {
    auto it = handlers_.find(selector);
    if (it != handlers_.end()) it->second(*object_, arguments, std::move(reply));
  }

 private:
  template <typename Method>
  void add(const Method& method) {
    // Copies the method, so the handlers do not depend on the table's lifetime. If two methods
    // shared a selector, emplace would keep the first.
    handlers_.emplace(method.selector, [method](Protocol& object, const ipc::Arguments& a, ipc::Reply r) {
      method.dispatch(PartOf<typename Method::Class, Protocol>::in(object), a, std::move(r));
    });
  }

  // Shared ownership keeps the implementation alive as long as the exporter.
  std::shared_ptr<Protocol> object_;
  std::map<std::string, std::function<void(Protocol&, const ipc::Arguments&, ipc::Reply)>> handlers_;
};

template <typename Protocol, typename MethodTable>
std::shared_ptr<ipc::ExportedObject> makeExporter(std::shared_ptr<Protocol> object, const MethodTable& methods) {
  return std::make_shared<Exporter<Protocol, MethodTable>>(std::move(object), methods);
}

// The sending side: encodes a call and decodes its reply for the completion.
// A call that fails on the link reaches the error handler instead.
class RemoteCaller {
 public:
  using ErrorHandler = std::function<void(const Error&)>;

  RemoteCaller(std::shared_ptr<ipc::Connection> connection, ErrorHandler errorHandler)
      : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)) {}

  // Codecs are chosen from the deduced argument types, with no conversion: a string literal or an
  // int has no codec, so pass std::string or std::int64_t, in the order the member declares them.
  template <typename Completion, typename... Arguments>
  void call(const std::string& selector, Completion completion, const Arguments&... arguments) const {
    // The callback captures the completion and a copy of the handler but not this, so a reply can
    // arrive after the caller has been destroyed.
    connection_->send(selector, {Codec<Arguments>::encode(arguments)...},
                      [completion = std::move(completion), onError = errorHandler_](Result<ipc::Arguments> reply) {
                        if (reply) {
                          if (completion) CompletionTraits<Completion>::deliver(completion, *reply);
                        } else if (onError) {
                          // A failed call does not run the completion, so anything waiting on it
                          // has to be released by the error handler.
                          onError(reply.error());
                        }
                      });
  }

 private:
  std::shared_ptr<ipc::Connection> connection_;
  ErrorHandler errorHandler_;
};

}  // namespace vessora::intercomm
