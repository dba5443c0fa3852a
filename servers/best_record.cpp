#include "servers/best_record.h"

#include <algorithm>
#include <cmath>

namespace vessora {

double greatCircleDistance(double latitude1, double longitude1, double latitude2, double longitude2) {
  constexpr double pi = 3.141592653589793;
  const double phi1 = latitude1 * pi / 180;
  const double phi2 = latitude2 * pi / 180;
  const double deltaLambda = (longitude1 - longitude2) * pi / 180;
  // Rounding can push the cosine of a zero arc just past 1, where acos gives
  // NaN and the user's own city would never be chosen.
  const double cosine =
      std::clamp(std::sin(phi1) * std::sin(phi2) + std::cos(phi1) * std::cos(phi2) * std::cos(deltaLambda), -1.0, 1.0);
  return std::acos(cosine) * 180 / pi * 60 * 1.1515 * 1.609344;
}

std::optional<BestRecord> BestRecord::nearest(const std::vector<ServerRecord>& records, double latitude,
                                              double longitude) {
  std::optional<BestRecord> best;
  for (const auto& record : records) {
    const double distance =
        greatCircleDistance(latitude, longitude, record.server->latitude, record.server->longitude);
    if (!best || distance < best->distance) best = BestRecord{record, distance};
  }
  return best;
}

}  // namespace vessora
