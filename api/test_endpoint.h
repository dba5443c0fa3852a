/*
 * Lets a test shape an endpoint by assigning fields, which the overrides return unchanged. Left
 * alone, it is a GET of v1/test on the API service with no headers or parameters, a 30 second
 * timeout and an empty canned body.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/service_type.h"

namespace vessora::test {

// An endpoint whose every requirement is a field, for the API's tests.
struct TestEndpoint final : ServiceType {
  BaseURLOptions base = BaseURLOptions::apiService();
  std::string endpointPath = "v1/test";
  HTTPMethod endpointMethod = HTTPMethod::get;
  std::optional<HTTPHeaders> endpointHeaders;
  Task endpointTask = Task::request();
  double endpointTimeout = 30.0;
  std::string sample;

  BaseURLOptions baseURL() const override { return base; }
  std::string path() const override { return endpointPath; }
  HTTPMethod method() const override { return endpointMethod; }
  std::optional<HTTPHeaders> headers() const override { return endpointHeaders; }
  Task task() const override { return endpointTask; }
  double timeout() const override { return endpointTimeout; }
  std::string sampleData() const override { return sample; }
};

// A new object per call, returned non-const so that a test can set its fields before passing it
// on.
inline std::shared_ptr<TestEndpoint> endpoint() { return std::make_shared<TestEndpoint>(); }

}  // namespace vessora::test
