// Reading the server catalogue as the product does (the answer body decoded,
// grouped and converted into records) against a RapidJSON DOM parse of the
// same bytes with the flags the product's reader uses, the least any reading
// of the answer must pay. The two run alternately, one trial each in turn;
// each figure is the median over the trials of the thread's processor time
// for one reading, which a busy machine's other work does not inflate:
//   catalogue_bench [--trials N] [SERVERS...]   (default 2000 20000)
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/response.h"
#include "bench_table.h"
#include "catalogue_generator.h"
#include "foundation/async/either.h"
#include "servers/catalogue_request.h"
#include "servers/record_choice.h"

namespace {

using namespace vessora;

double threadMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The product's reading of one answer; false when it did not read.
bool readAsProduct(const std::string& text) {
  auto answer = decodeBody<Either<VPNServers, ErrorResponse>>(text, std::nullopt);
  auto grouped = handleServersResponse(answer);
  if (grouped.isFailure()) return false;
  const auto records = buildRecords(grouped->serverGroups);
  return !records.empty();
}

bool parseAsPeer(const std::string& text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
  return !document.HasParseError() && document.IsObject();
}

// Milliseconds of processor time for one call, over enough calls to
// outlast the clock's grain; negative when a call failed.
double timed(const std::function<bool(const std::string&)>& read, const std::string& text, int calls) {
  const double start = threadMs();
  for (int i = 0; i < calls; ++i) {
    if (!read(text)) return -1;
  }
  return (threadMs() - start) / calls;
}

std::string milliseconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", value);
  return text;
}

std::string withThousands(int value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

void measure(int servers, int trials) {
  const std::string text = bench::generatedCatalogue(servers);
  const int calls = std::max(1, 20'000 / servers);
  const std::string name = "catalogue decode + group + convert, " + withThousands(servers) + " servers";
  // One untimed reading each, so neither pays for first touches.
  bool valid = readAsProduct(text) && parseAsPeer(text);
  std::vector<double> ours, peer;
  for (int trial = 0; valid && trial < trials; ++trial) {
    const bool oursFirst = trial % 2 == 0;
    const double first = oursFirst ? timed(readAsProduct, text, calls) : timed(parseAsPeer, text, calls);
    const double second = oursFirst ? timed(parseAsPeer, text, calls) : timed(readAsProduct, text, calls);
    valid = first >= 0 && second >= 0;
    ours.push_back(oursFirst ? first : second);
    peer.push_back(oursFirst ? second : first);
  }
  if (!valid) {
    std::fprintf(stderr, "catalogue_bench: a reading of %d servers failed\n", servers);
    bench::printTableRow(name, "-", "-", 0, "<= 2.0x", bench::Verdict::invalid);
    return;
  }
  const double ratio = median(ours) / median(peer);
  std::printf("%d servers, %zu bytes, %d trials: ours %.3f ms [%.3f..%.3f], RapidJSON DOM %.3f ms [%.3f..%.3f]\n",
              servers, text.size(), trials, median(ours), *std::min_element(ours.begin(), ours.end()),
              *std::max_element(ours.begin(), ours.end()), median(peer), *std::min_element(peer.begin(), peer.end()),
              *std::max_element(peer.begin(), peer.end()));
  bench::printTableRow(name, milliseconds(median(ours)), milliseconds(median(peer)), ratio, "<= 2.0x",
                       bench::verdictFor(ratio, 2.0));
}

}  // namespace

int main(int argc, char** argv) {
  int trials = 9;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--trials" && i + 1 < argc) {
      trials = std::max(5, std::atoi(argv[++i]));
    } else if (const int size = std::atoi(argv[i]); size > 0) {
      sizes.push_back(size);
    } else {
      std::fprintf(stderr, "usage: catalogue_bench [--trials N] [SERVERS...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {2'000, 20'000};
  for (int servers : sizes) measure(servers, trials);
  return 0;
}
