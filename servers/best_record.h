#pragma once

#include <optional>
#include <vector>

#include "servers/server_record.h"

namespace vessora {

// The place nearest to a point, with its great-circle distance in km.
struct BestRecord {
  ServerRecord record;
  double distance = 0;

  // The first of equally near records wins.
  static std::optional<BestRecord> nearest(const std::vector<ServerRecord>& records, double latitude,
                                           double longitude);
};

// Kilometres between two points given in degrees.
double greatCircleDistance(double latitude1, double longitude1, double latitude2, double longitude2);

}  // namespace vessora
