// Internal records of `vqadjsim`: the family of comparisons built from the
// settings, the evaluation of the maximum statistic over a subset of it by
// each method, the step-down, and the simulation.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hostif/ext/vqadjsim.h"

namespace adjsim {

// Variance of a difference at or below which its statistic is not formed.
inline constexpr double kTinyVariance = 1.491668147e-154;

// The comparisons of one request. Comparison k is level pairs[k].first
// minus level pairs[k].second; its statistic z_k = (U_i - U_j)/sd_k.
struct Family {
  int N = 0;                               // compared levels
  int K = 0;                               // comparisons
  int family = ADJ_FAMILY_ALL_PAIRS;       // ADJ_FAMILY_*
  char side = 'B';                         // 'B' two-sided, 'U' upper, 'L' lower
  std::vector<std::pair<int, int>> pairs;  // the levels of each comparison
  std::vector<double> S;                   // K × K covariance of the differences
  std::vector<double> sd;                  // standard deviation of each difference
  std::vector<double> z;                   // statistic; NaN when sd is not formed
  std::vector<bool> valid;                 // sd formed
  int kind = ADJ_CORRELATED;               // correlation kind of the compared estimates
  bool two_sided() const { return side == 'B'; }
  // The statistic that large values of the maximum are compared with.
  double observed(int k) const;
};

// Builds the comparisons from N levels, the family, the control index and
// side, the scores U and packed covariance V. Returns false with `why` set
// when the input cannot give any comparison.
bool build_family(const AdjSettings& s, Family& f, std::string& why);

// Raw one-comparison p of a statistic value: 2(1 - Φ(|t|)) two-sided, 1 - Φ(t) one-sided.
double raw_p(const Family& f, double t);

// Sub-family given by comparison indices (only valid ones).
using Subset = std::vector<int>;

// P(max over `set` of the statistic >= t) for adjustment code `code`
// (ADJ_CODE_BONFERRONI .. ADJ_CODE_SCHEFFE, ADJ_CODE_FAMILY). *exact (may be
// null) tells whether the value is exact rather than numerically integrated.
double max_stat_p(const Family& f, const Subset& set, double t, int code, bool* exact = nullptr);
// Rank of the covariance of the comparisons in `set`.
int subset_rank(const Family& f, const Subset& set);

// Simulated maxima: `samples` draws of the K statistics under the null.
struct SimulatedDraws {
  int n = 0;                                               // draws
  std::vector<double> stats;                               // n × K, row-major (valid comparisons only filled)
  double exceed(const Subset& set, double t) const;        // fraction of draws whose max over set >= t
  double quantile(const Subset& set, double alpha) const;  // (1 - alpha) quantile of the max
};
// Draws `n` samples with the seed (Mersenne twister 64, inverse-normal
// variates). `progress` is called every `timeinc` seconds. Returns false
// when progress asks to stop.
struct ProgressHook {
  AdjInstance* instance;                          // passed to the callback
  int (*callback)(AdjInstance*, double, double);  // may be null
  double timeinc;                                 // seconds between calls
};
bool simulate_draws(const Family& f, int n, int32_t seed, const ProgressHook& hook, SimulatedDraws& out);

// Number of draws for a target: n = α(1-α) (z_(1-EPS/2)/ACC)², rounded up
// (Edwards & Berry 1987).
double samples_for_accuracy(double alpha, double acc, double eps);

// A step-down result with the subsets it evaluated.
struct StepdownResult {
  std::vector<double> adjusted;  // per comparison (NaN when not valid)
  std::vector<int> order;        // comparisons in step order
  // One record per evaluated subset.
  struct Entry {
    int step;                    // 0-based
    Subset members;              // comparisons in the subset
    double t_obs;                // statistic tested
    double p_eval;               // P(max over subset >= t_obs)
    double p_bon;                // min(1, size × raw p)
    double adj_p;                // adjusted p after this step
    double se;                   // standard error (simulation) or NaN
    std::vector<int> partition;  // block of each level (LOGICAL all pairs), or empty
    int df;                      // rank of the subset's covariance
  };
  std::vector<Entry> entries;
  bool logical_fallback = false;  // LOGICAL asked but too many levels: FREE used
};
// `evaluate(set, t, &se)` gives P(max over set >= t).
template <class Eval>
StepdownResult stepdown(const Family& f, int type, int order_rows, int logical_limit, Eval evaluate);

}  // namespace adjsim

#include "stepdown.inl"
