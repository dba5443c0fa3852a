#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "api/parameters.h"
#include "platform/base/result.h"
#include "platform/net/request.h"
#include "platform/net/url.h"

namespace vessora {

// Where an endpoint lives. Only `apiService` and `custom` have a URL; the
// other services are named but never given one.
struct BaseURLOptions {
  enum class Kind { custom, apiService, notifyService, passportService, statService };

  Kind kind;
  std::optional<net::URL> url;  // for `custom`

  static BaseURLOptions custom(net::URL url) { return {Kind::custom, std::move(url)}; }
  static BaseURLOptions apiService() { return {Kind::apiService}; }
  static BaseURLOptions notifyService() { return {Kind::notifyService}; }
  static BaseURLOptions passportService() { return {Kind::passportService}; }
  static BaseURLOptions statService() { return {Kind::statService}; }
};

enum class HTTPMethod { get, post };

// "GET" or "POST", the method text of the request.
const char* description(HTTPMethod method);

enum class ParameterEncoding { query, json };

using HTTPHeaders = std::map<std::string, std::string>;

// How an endpoint's parameters travel.
struct Task {
  struct RequestParameters {
    Parameters parameters;
    ParameterEncoding parameterEncoding;
  };
  struct RequestCompositeParameters {
    Parameters bodyParameters;
    Parameters urlParameters;
  };
  // Changes the request in place; a failure stops the request.
  struct Custom {
    std::function<Result<Void>(net::Request&)> preparation;
  };
  struct Request {};

  std::variant<RequestParameters, RequestCompositeParameters, Custom, Request> value;

  static Task requestParameters(Parameters parameters, ParameterEncoding encoding) {
    return {RequestParameters{std::move(parameters), encoding}};
  }
  static Task requestCompositeParameters(Parameters bodyParameters, Parameters urlParameters) {
    return {RequestCompositeParameters{std::move(bodyParameters), std::move(urlParameters)}};
  }
  static Task custom(std::function<Result<Void>(net::Request&)> preparation) { return {Custom{std::move(preparation)}}; }
  static Task request() { return {Request{}}; }
};

// One endpoint of the API. An endpoint family implements it once and answers
// each requirement by switching over its case. Descriptions are immutable:
// the router keeps them shared for the lifetime of a request.
class ServiceType {
 public:
  virtual ~ServiceType() = default;

  virtual BaseURLOptions baseURL() const = 0;
  // Appended to the base URL; empty appends nothing.
  virtual std::string path() const = 0;
  virtual HTTPMethod method() const = 0;
  virtual std::optional<HTTPHeaders> headers() const = 0;
  virtual Task task() const = 0;
  // Seconds.
  virtual double timeout() const { return 30.0; }
  // The canned answer body used when the request is stubbed.
  virtual std::string sampleData() const { return {}; }
};

}  // namespace vessora
