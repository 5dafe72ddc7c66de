// Step-down adjustment (Holm's principle; Westfall 1997 for the free and
// the logically restricted subsets). Comparisons are tested in order of
// decreasing statistic (ORDER=PVALUE) or in row order (ORDER=ROWS); the
// comparison tested at step s is judged against the maximum over a subset
// of the comparisons not yet rejected, and the adjusted p-values are made
// non-decreasing along the steps.
//   FREE:    the subset is every comparison from step s on.
//   LOGICAL: (all pairs) every largest set of pairs that can be true
//            together: the within-block pairs of a partition of the levels,
//            containing the tested pair and no pair rejected before;
//            the step's p is the largest over these sets. Against a control
//            all sets are consistent, and LOGICAL is FREE.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace adjsim {

namespace stepdown_detail {
// Every partition of n levels as a block number per level (restricted
// growth strings), calling f(blocks).
template <class F>
void for_each_partition(int n, F f) {
  std::vector<int> a(n, 0), m(n, 0);
  while (true) {
    f(a);
    int i = n - 1;
    while (i > 0 && a[i] == m[i - 1] + 1) --i;
    if (i <= 0) return;
    ++a[i];
    for (int j = i + 1; j < n; ++j) a[j] = 0;
    for (int j = i; j < n; ++j) m[j] = std::max(j > 0 ? m[j - 1] : 0, a[j]);
  }
}
inline constexpr int kDefaultLogicalLevels = 8;  // levels enumerated when LOGICAL gives no count
inline constexpr int kMaxLogicalLevels = 10;     // Bell(10) = 115,975 partitions
}  // namespace stepdown_detail

template <class Eval>
StepdownResult stepdown(const Family& f, int type, int order_rows, int logical_limit, Eval evaluate) {
  StepdownResult r;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  r.adjusted.assign(f.K, nan);
  for (int k = 0; k < f.K; ++k)
    if (f.valid[k]) r.order.push_back(k);
  if (!order_rows)
    std::stable_sort(r.order.begin(), r.order.end(),
                     [&](int a, int b) { return f.observed(a) > f.observed(b); });
  const int M = static_cast<int>(r.order.size());

  bool logical = type == ADJ_STEPDOWN_LOGICAL && f.family == ADJ_FAMILY_ALL_PAIRS && f.N > 2;
  const int limit = logical_limit > 0 ? std::min(logical_limit, stepdown_detail::kMaxLogicalLevels)
                                      : stepdown_detail::kDefaultLogicalLevels;
  if (logical && f.N > limit) {
    logical = false;
    r.logical_fallback = true;
  }
  // Pair index of two levels.
  std::vector<int> pair_of(static_cast<size_t>(f.N) * f.N, -1);
  for (int k = 0; k < f.K; ++k) {
    pair_of[static_cast<size_t>(f.pairs[k].first) * f.N + f.pairs[k].second] = k;
    pair_of[static_cast<size_t>(f.pairs[k].second) * f.N + f.pairs[k].first] = k;
  }

  std::vector<bool> open(f.K, false);
  for (int k : r.order) open[k] = true;
  double running = 0.0;
  for (int s = 0; s < M; ++s) {
    const int tested = r.order[s];
    const double t = f.observed(tested);
    const double p1 = raw_p(f, t);
    std::vector<std::pair<Subset, std::vector<int>>> sets;
    if (!logical) {
      sets.emplace_back(Subset(r.order.begin() + s, r.order.end()), std::vector<int>{});
    } else {
      // Within-block pairs of each admissible partition; keep the maximal sets.
      const int a = f.pairs[tested].first, b = f.pairs[tested].second;
      std::vector<std::pair<Subset, std::vector<int>>> found;
      stepdown_detail::for_each_partition(f.N, [&](const std::vector<int>& blocks) {
        if (blocks[a] != blocks[b]) return;
        Subset members;
        for (int i = 0; i < f.N; ++i)
          for (int j = i + 1; j < f.N; ++j) {
            if (blocks[i] != blocks[j]) continue;
            const int k = pair_of[static_cast<size_t>(i) * f.N + j];
            if (!f.valid[k]) continue;
            if (!open[k]) return;  // holds a pair already rejected
            members.push_back(k);
          }
        std::sort(members.begin(), members.end());
        found.emplace_back(std::move(members), blocks);
      });
      for (size_t i = 0; i < found.size(); ++i) {
        bool dominated = false;
        for (size_t j = 0; j < found.size() && !dominated; ++j) {
          if (i == j) continue;
          const Subset& x = found[i].first;
          const Subset& y = found[j].first;
          if (y.size() > x.size() || (y.size() == x.size() && j < i)) {
            dominated = std::includes(y.begin(), y.end(), x.begin(), x.end());
          }
        }
        if (!dominated) sets.push_back(found[i]);
      }
    }
    double step_p = 0.0;
    const size_t first_entry = r.entries.size();
    for (auto& [members, partition] : sets) {
      double se = nan;
      const double pe = evaluate(members, t, &se);
      step_p = std::max(step_p, std::isnan(pe) ? 0.0 : pe);
      StepdownResult::Entry e;
      e.step = s;
      e.members = members;
      e.t_obs = t;
      e.p_eval = pe;
      e.p_bon = std::min(1.0, static_cast<double>(members.size()) * p1);
      e.se = se;
      e.partition = partition;
      e.df = 0;
      r.entries.push_back(std::move(e));
    }
    running = std::min(1.0, std::max(running, step_p));
    r.adjusted[tested] = running;
    for (size_t i = first_entry; i < r.entries.size(); ++i) r.entries[i].adj_p = running;
    open[tested] = false;
  }
  return r;
}

}  // namespace adjsim
