#pragma once

#include <functional>

#include "platform/base/result.h"
#include "servers/geo_location.h"

namespace vessora {

// What the geolocation assistant needs of the main screen's interactor.
// Unlike the catalogue pipeline's requests this one is made and answered on
// the main queue only.
class GeoLocationInteractor {
 public:
  using GeoLocationCompletion = std::function<void(Result<GeoLocation>)>;

  virtual ~GeoLocationInteractor() = default;

  // Where the API sees the user now, or the request's error; the completion
  // runs on the main queue.
  virtual void requestGeoLocation(GeoLocationCompletion completion) = 0;
};

}  // namespace vessora
