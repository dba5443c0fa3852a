#pragma once

namespace vessora::dispatch::detail {

// Forgets every pending delayed perform request (a new clock was installed).
void dropAllPerformRequests();

}  // namespace vessora::dispatch::detail
