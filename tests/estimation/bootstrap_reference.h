// The bootstrap of exact failure times computed in the test: every
// resample's NPMLE is the empirical distribution of the units it drew, so
// its S_j follows from the draws of the reference generator alone
// (ran2_reference.h), without the extension's refit.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ran2_reference.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace bootstrap_test {

// Exact times with frequencies, in the cell's (the given) order.
struct ExactRow {
  double t;
  int w;
};

// S_j of every resample drawn by the reference generator: the units of row
// i are start_i .. start_i + w_i - 1 in row order, and S_j is the share of
// drawn units whose time exceeds the j-th smallest time.
inline std::vector<std::vector<double>> reference_resamples(const std::vector<ExactRow>& rows, int32_t B,
                                                            int32_t seed) {
  std::vector<double> times;
  std::vector<int64_t> unit_row;
  for (size_t i = 0; i < rows.size(); ++i) {
    times.push_back(rows[i].t);
    for (int k = 0; k < rows[i].w; ++k) unit_row.push_back(static_cast<int64_t>(i));
  }
  std::sort(times.begin(), times.end());
  const auto N = static_cast<int64_t>(unit_row.size());
  Ran2Reference ref(seed);
  std::vector<std::vector<double>> out;
  for (int32_t b = 0; b < B; ++b) {
    std::vector<int64_t> row_count(rows.size(), 0);
    for (int64_t u = 0; u < N; ++u) ++row_count[static_cast<size_t>(unit_row[static_cast<size_t>(ref.next() * N)])];
    std::vector<double> S(times.size());
    for (size_t j = 0; j < times.size(); ++j) {
      int64_t after = 0;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].t > times[j]) after += row_count[i];
      S[j] = static_cast<double>(after) / static_cast<double>(N);
    }
    out.push_back(S);
  }
  return out;
}

inline std::vector<npmle_test::Obs> exact_obs(const std::vector<ExactRow>& rows, int group = 0) {
  std::vector<npmle_test::Obs> out;
  for (const ExactRow& r : rows) out.push_back(npmle_test::exact(r.t, group, r.w));
  return out;
}

// Nine exact times out of order, one of them counted twice.
inline const std::vector<ExactRow> kSmall = {{5.5, 1}, {1.25, 1}, {9, 1}, {3, 2}, {7, 1},
                                             {2, 1},   {8.5, 1},  {4, 1}, {6, 1}};

}  // namespace bootstrap_test
