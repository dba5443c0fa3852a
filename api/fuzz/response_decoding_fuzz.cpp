// libFuzzer entry: answer bodies from the network through every decoding
// road the API client offers. Any crash, leak or sanitizer report is a bug;
// decoding failures are expected and ignored.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/network_plugins.h"
#include "api/network_router.h"
#include "api/test_endpoint.h"
#include "foundation/async/either.h"

namespace {

using namespace vessora;

// A small type with one required and one optional field, so that both kinds of lookup meet
// malformed input.
struct Record {
  static constexpr std::string_view typeName = "Record";
  std::uint32_t id;
  std::optional<std::vector<std::string>> names;
  static Result<Record> decode(const coding::Decoder& decoder) {
    auto id = decoder.decode<std::uint32_t>("id");
    if (id.isFailure()) return id.error();
    auto names = decoder.decodeIfPresent<std::vector<std::string>>("names");
    if (names.isFailure()) return names.error();
    return Record{*id, *names};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built from pointer and length, so zero bytes inside the input are kept and no terminator is
  // needed.
  const std::string body(reinterpret_cast<const char*>(data), size);
  // Makes a new response for each decode, with status 200 and the input as its body.
  auto answer = [&] { return Result<Response>(Response{200, body, std::nullopt, {}}); };
  // Building the description runs the error formatting on hostile input too, not just the
  // decoding.
  auto describe = [](const auto& result) {
    if (result.isFailure()) (void)result.error().description();
  };
  describe(NetworkRouter::decode<Either<SuccessResponse, ErrorResponse>>(answer(), std::nullopt));
  describe(NetworkRouter::decode<Either<Record, ErrorResponse>>(answer(), std::string("data")));
  describe(NetworkRouter::decode<std::vector<Record>>(answer(), std::nullopt));

  // Static, so both objects are built once and reused for every input of the run.
  static ErrorNetworkPlugin plugin("ErrorNetworkPlugin", 0, [](ErrorNetworkPlugin::Reaction) {});
  static const test::TestEndpoint target;
  net::URLResponse response{*net::URL::parse("https://api.example.net/"), 200, {}};
  plugin.didReceive(response, body, target);
  // Zero is the normal return value for libFuzzer; the outcome of decoding does not affect it.
  return 0;
}
