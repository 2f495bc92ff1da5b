// Summaries of a benchmark's repeated timings: the middle value and the spread around it.
#pragma once

#include <algorithm>
#include <vector>

namespace torvanel::testing {

// The median; of an even count, the mean of the two middle values. 0 for no values.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The interquartile range: how far apart the middle half of the values lie.
inline double spread(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() * 3 / 4] - values[values.size() / 4];
}

}  // namespace torvanel::testing
