// The `vqadjsim` extension object and its instances: settings copy,
// prepare / compute / simulate, and the attributes the module reads.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "adj_distributions.h"
#include "adjsim_internal.h"
#include "mvn_probability.h"

namespace adjsim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr uint32_t kStatusBadInput = 2;         // failure; the (empty) results are still read
// With K = 45 comparisons the cap is floor(5.0e7 / 45) = 1,111,111 draws. At 8 bytes a statistic
// the full store takes 400 MB.
constexpr double kMaxStoredStatistics = 5.0e7;  // draws × comparisons kept in memory at most
constexpr size_t kJournalCapacity = 1024000;

// One request's whole state. Creation copies the settings; prepare builds the family and then
// either fills the analytic results or fixes the number of draws; compute and simulate fill what
// is left; op_get_attribute hands out pointers into the vectors here. Those pointers hold only
// until the vectors are filled again or the instance is destroyed.
struct Instance {
  AdjInstance pub;               // what the module sees; first member
  AdjSettings settings;          // the extension's copy (attribute 16)
  Family family;                 // built by prepare
  bool prepared = false;         // family built
  int32_t corr_kind = -1;        // attribute 0
  int32_t exact = 1;             // attribute 1
  int32_t result_count = 0;      // attribute 2
  double samples = 0.0;          // attribute 10
  int32_t severity = 0;          // attribute 19
  int32_t warning = 0;           // attribute 20
  std::vector<double> adjusted;  // attributes 13/14/15
  bool have_stepdown = false;
  StepdownResult stepdown;
  // Subset list (attribute 18) storage.
  AdjSubsetList subsets{};
  // Parallel columns with one element per evaluated subset, except s_stepcmp (one per step),
  // s_flags (one row of K per subset) and s_partition (one row of N per subset).
  std::vector<double> s_tobs, s_pbon, s_peval, s_simple, s_avgcv, s_avgcv2, s_adjp, s_se;
  std::vector<int32_t> s_stepcmp, s_flags, s_step, s_partition, s_df;
  // Simulation results (attribute 17).
  bool have_sim = false;
  // Its methods pointer refers to the vector below, so the two must be refilled together.
  AdjSimResults sim{};
  std::vector<AdjSimEstimate> methods;
};

// Valid only while pub is the first member of Instance, so that both have the same address.
Instance* self_of(AdjInstance* p) { return reinterpret_cast<Instance*>(p); }

// Severity only rises, so a later, milder message does not hide an earlier one. Without a journal
// the severity and warning attributes are still updated. The text is widened byte by byte, so
// messages have to be ASCII.
void note(Instance* in, int severity, const std::string& text) {
  in->severity = std::max(in->severity, severity);
  if (severity == SEV_WARNING) in->warning = 1;
  if (in->pub.journal == nullptr) return;
  const char* prefix = severity >= SEV_ERROR ? "%1z" : severity == SEV_WARNING ? "%2z" : "%3z";
  std::u16string t;
  for (const char* c = prefix; *c; ++c) t.push_back(static_cast<char16_t>(*c));
  for (unsigned char c : text) t.push_back(static_cast<char16_t>(c));
  in->pub.journal->ops->write_text(in->pub.journal, severity, t.data(), t.size());
}

// Fills the subset list record from the step-down entries.
void publish_subsets(Instance* in, bool simulated) {
  const Family& f = in->family;
  const StepdownResult& r = in->stepdown;
  const size_t n = r.entries.size();
  // Every column starts as NaN or zero, so what the loop below does not set reads as missing. The
  // two avgcv columns stay NaN throughout.
  in->s_tobs.assign(n, kNaN);
  in->s_pbon.assign(n, kNaN);
  in->s_peval.assign(n, kNaN);
  in->s_simple.assign(n, kNaN);
  in->s_avgcv.assign(n, kNaN);
  in->s_avgcv2.assign(n, kNaN);
  in->s_adjp.assign(n, kNaN);
  in->s_se.assign(n, kNaN);
  in->s_flags.assign(n * static_cast<size_t>(f.K), 0);
  in->s_step.assign(n, 0);
  in->s_df.assign(n, 0);
  in->s_stepcmp.assign(r.order.size(), 0);
  bool partitions = false;
  for (const auto& e : r.entries) partitions = partitions || !e.partition.empty();
  // The block table is made only if some entry carries a partition. Rows of entries without one
  // keep 0, which is distinct from real blocks because these are stored from 1.
  in->s_partition.assign(partitions ? n * static_cast<size_t>(f.N) : 0, 0);
  for (size_t i = 0; i < r.order.size(); ++i) in->s_stepcmp[i] = r.order[i];
  for (size_t i = 0; i < n; ++i) {
    const auto& e = r.entries[i];
    in->s_tobs[i] = e.t_obs;
    in->s_pbon[i] = e.p_bon;
    in->s_peval[i] = e.p_eval;
    // Filled for simulated runs alone; after an analytic step-down the column stays NaN.
    if (simulated) in->s_simple[i] = e.p_eval;
    in->s_adjp[i] = e.adj_p;
    in->s_se[i] = e.se;
    in->s_step[i] = e.step;
    in->s_df[i] = subset_rank(f, e.members);
    for (int k : e.members) in->s_flags[i * f.K + k] = 1;
    if (partitions && !e.partition.empty())
      for (int l = 0; l < f.N; ++l) in->s_partition[i * f.N + l] = e.partition[l] + 1;
  }
  AdjSubsetList& s = in->subsets;
  // The record borrows the vectors' storage, so the pointers are taken only after the vectors have
  // their final size. Resizing one later would leave its pointer dangling.
  s = AdjSubsetList{};
  s.count = static_cast<int32_t>(n);
  s.t_obs = in->s_tobs.data();
  s.step_comparison = in->s_stepcmp.data();
  s.flags = in->s_flags.data();
  s.step = in->s_step.data();
  s.p_bon = in->s_pbon.data();
  s.p_eval = in->s_peval.data();
  s.simple = in->s_simple.data();
  s.avg_cv = in->s_avgcv.data();
  s.avg_cv2 = in->s_avgcv2.data();
  s.adj_p = in->s_adjp.data();
  s.se_adj_p = in->s_se.data();
  s.partition = partitions ? in->s_partition.data() : nullptr;
  s.df = in->s_df.data();
  in->have_stepdown = true;
}

Subset valid_set(const Family& f) {
  Subset s;
  for (int k = 0; k < f.K; ++k)
    if (f.valid[k]) s.push_back(k);
  return s;
}

// Analytic adjustment of every comparison (single step or step-down).
void compute_analytic(Instance* in) {
  const Family& f = in->family;
  const AdjSettings& st = in->settings;
  const int code = st.adjustment;
  // Comparisons without a variance keep this NaN, since only valid ones are evaluated below.
  in->adjusted.assign(f.K, kNaN);
  in->exact = 1;
  if (code == ADJ_CODE_NONE) {
    for (int k = 0; k < f.K; ++k) in->adjusted[k] = raw_p(f, f.observed(k));
    return;
  }
  if (st.stepdown_type != ADJ_STEPDOWN_NONE) {
    // One subset evaluated by numerical integration is enough to make the whole step-down count as
    // not exact.
    bool all_exact = true;
    in->stepdown =
        stepdown(f, st.stepdown_type, st.order, st.logical_count, [&](const Subset& set, double t, double* se) {
          bool ex = true;
          const double p = max_stat_p(f, set, t, code, &ex);
          all_exact = all_exact && ex;
          *se = kNaN;
          return p;
        });
    if (in->stepdown.logical_fallback)
      note(in, SEV_NOTE,
           "There are too many levels for logically constrained subsets; free subsets are used in the step-down.");
    in->adjusted = in->stepdown.adjusted;
    in->exact = all_exact ? 1 : 0;
    publish_subsets(in, false);
    return;
  }
  const Subset all = valid_set(f);
  bool all_exact = true;
  // Each statistic is referred to the maximum over all valid comparisons, not just its own. With
  // Bonferroni and 3 valid comparisons, a raw p of 0.02 becomes 0.06.
  for (int k : all) {
    bool ex = true;
    in->adjusted[k] = max_stat_p(f, all, f.observed(k), code, &ex);
    all_exact = all_exact && ex;
  }
  in->exact = all_exact ? 1 : 0;
}

uint32_t op_prepare(AdjInstance* pub) {
  Instance* in = self_of(pub);
  std::string why;
  in->prepared = build_family(in->settings, in->family, why);
  if (!in->prepared) {
    // A negative kind marks the failure for the reader: the result count attribute is then
    // reported as 0.
    in->corr_kind = -1;
    in->result_count = 0;
    note(in, SEV_WARNING, "The p-values are not adjusted for multiple comparisons: " + why + ".");
    return kStatusBadInput;
  }
  const Family& f = in->family;
  in->corr_kind = f.kind;
  in->result_count = f.K;
  // Stores the side actually used, because build_family turns a one-sided request for all pairs
  // into 'B' and the side attribute is read from the settings.
  in->settings.side = static_cast<uint8_t>(f.side);
  int invalid = 0;
  for (int k = 0; k < f.K; ++k) invalid += f.valid[k] ? 0 : 1;
  if (invalid > 0)
    note(in, SEV_NOTE,
         std::to_string(invalid) +
             " comparisons have no variance; their p-values are missing and they are left out of the adjustment.");
  if (in->settings.adjustment == ADJ_CODE_SIMULATE) {
    // A positive sample count wins over the accuracy target and is cut to a whole number, so
    // 1000.7 gives 1000 draws.
    double n = in->settings.nsamp > 0.0 ? std::floor(in->settings.nsamp)
                                        : samples_for_accuracy(in->settings.alpha, in->settings.acc, in->settings.eps);
    if (std::isnan(n) || n < 1.0) {
      note(in, SEV_WARNING, "The simulation options give no valid number of samples; the p-values are not adjusted.");
      in->corr_kind = -1;
      in->result_count = 0;
      return kStatusBadInput;
    }
    const double cap = std::floor(kMaxStoredStatistics / std::max(1, f.K));
    if (n > cap) {
      note(in, SEV_WARNING,
           "The number of simulation samples is limited to " + std::to_string(static_cast<long>(cap)) + ".");
      n = cap;
    }
    in->samples = n;
    // With no valid comparison there is no maximum to simulate, and the caller learns this from
    // the status.
    if (invalid == f.K) return ADJ_STATUS_PREPARED_ONLY;
    return 0;
  }
  // Analytic p-values are complete once prepare returns; simulation is left to the later call.
  compute_analytic(in);
  return 0;
}

uint32_t op_compute(AdjInstance* pub) {
  Instance* in = self_of(pub);
  if (!in->prepared) return kStatusBadInput;
  if (in->settings.adjustment == ADJ_CODE_SIMULATE) return pub->simulate(pub);
  // Prepare has normally filled the vector already, so calling compute again does not repeat the
  // work.
  if (in->adjusted.empty()) compute_analytic(in);
  return 0;
}

// The family's critical value at level alpha: exact where possible, else
// Tukey-Kramer (all pairs) or the one-factor approximation (control).
double family_quantile(const Family& f, double alpha, bool exact) {
  const Subset all = valid_set(f);
  if (all.empty()) return kNaN;
  // Bisection for the point where a decreasing tail probability falls to alpha, searched in [0,
  // 10]. The bracket shrinks below 1e-10 after 37 halvings; the limit of 100 is a backstop.
  auto root = [&](auto tail) {
    double lo = 0.0, hi = 10.0;
    for (int i = 0; i < 100 && hi - lo > 1e-10; ++i) {
      const double mid = 0.5 * (lo + hi);
      if (tail(mid) > alpha) lo = mid;
      else hi = mid;
    }
    return 0.5 * (lo + hi);
  };
  if (exact) return root([&](double q) { return max_stat_p(f, all, q, ADJ_CODE_FAMILY); });
  // The range is in units of one estimate, while the statistic is a difference with standard
  // deviation √2. For 3 levels and alpha 0.05, 3.314 / 1.414 gives about 2.343.
  if (f.family == ADJ_FAMILY_ALL_PAIRS) return range_upper_quantile(alpha, f.N) / kSqrt2;
  // Hsu's one-factor approximation: λ_i² the mean correlation of comparison i.
  const int m = static_cast<int>(all.size());
  std::vector<double> lambda(m, 0.0);
  for (int a = 0; a < m; ++a) {
    double s = 0.0;
    for (int b = 0; b < m; ++b)
      if (a != b) s += f.S[static_cast<size_t>(all[a]) * f.K + all[b]] / (f.sd[all[a]] * f.sd[all[b]]);
    // A common correlation of 0.5 gives loadings of 0.7071, whose products restore 0.5. A negative
    // mean is raised to 0 for the square root, the upper bound keeps 1 - λ² positive, and a single
    // comparison avoids dividing by zero.
    lambda[a] = m > 1 ? std::sqrt(std::min(0.999999, std::max(0.0, s / (m - 1)))) : 0.0;
  }
  return root([&](double q) { return 1.0 - one_factor_below(lambda, q, f.two_sided()); });
}

uint32_t op_simulate(AdjInstance* pub) {
  Instance* in = self_of(pub);
  if (!in->prepared) return kStatusBadInput;
  const Family& f = in->family;
  const AdjSettings& st = in->settings;
  // The cast cannot overflow, since prepare limits the count to at most 5.0e7.
  const int n = static_cast<int>(in->samples);
  SimulatedDraws draws;
  ProgressHook hook{pub, pub->callbacks.progress, static_cast<double>(st.timeinc)};
  simulate_draws(f, n, st.seed, hook, draws);
  in->exact = 0;
  in->adjusted.assign(f.K, kNaN);
  const Subset all = valid_set(f);
  if (st.stepdown_type != ADJ_STEPDOWN_NONE) {
    // All subsets are evaluated on the same stored draws. The standard error is binomial: p = 0.05
    // with 10,000 draws gives about 0.0022.
    in->stepdown =
        stepdown(f, st.stepdown_type, st.order, st.logical_count, [&](const Subset& set, double t, double* se) {
          const double p = draws.exceed(set, t);
          *se = std::sqrt(p * (1.0 - p) / n);
          return p;
        });
    in->adjusted = in->stepdown.adjusted;
    publish_subsets(in, true);
    // Must follow publish_subsets, so that the callback can already read the subset list through
    // its attribute.
    if (st.stepdown_report && pub->callbacks.subset_step != nullptr) pub->callbacks.subset_step(pub);
  } else {
    for (int k : all) in->adjusted[k] = draws.exceed(all, f.observed(k));
  }

  // Simulation results: the simulated quantile and each method's critical value.
  const double alpha = st.alpha;
  const bool two = f.two_sided();
  const int K = f.K;
  Subset one_set = all;
  bool exact_family = false;
  // The probability at 1.0 is thrown away; the call only finds out whether the family method is
  // exact, which depends on the correlation structure and not on the statistic.
  if (!all.empty()) max_stat_p(f, all, 1.0, ADJ_CODE_FAMILY, &exact_family);
  // Replaces the 0 set above. From here the attribute describes the family's own probability, even
  // though the adjusted p-values come from draws.
  in->exact = exact_family ? 1 : 0;
  // Turns a critical value into its tail probability: from the family method without a variance if
  // that is exact, otherwise from the draws with the binomial variance. NaN passes through.
  auto estimate = [&](double q) {
    AdjSimEstimate e{};
    e.quantile = q;
    if (std::isnan(q)) {
      e.p = kNaN;
      e.variance = kNaN;
      return e;
    }
    if (exact_family) {
      e.p = max_stat_p(f, all, q, ADJ_CODE_FAMILY);
      e.variance = kNaN;
    } else {
      e.p = draws.exceed(all, q);
      e.variance = e.p * (1.0 - e.p) / n;
    }
    return e;
  };
  const double m = static_cast<double>(all.size());
  // A two-sided test puts half of alpha in each tail.
  const double split = two ? 0.5 : 1.0;
  // Layout: K leading rows, six method rows, then the requested evaluation rows. Only rows K to K
  // + 5 are filled below; the others keep NaN.
  in->methods.assign(static_cast<size_t>(K) + 6 + std::max(0, st.qeval_rows), AdjSimEstimate{});
  for (auto& e : in->methods) {
    e.quantile = kNaN;
    e.p = kNaN;
    e.variance = kNaN;
  }
  const double q_sim = draws.quantile(all, alpha);
  const AdjSimEstimate simulated = estimate(q_sim);
  in->methods[K + 0] = estimate(family_quantile(f, alpha, exact_family));
  in->methods[K + 1] = estimate(norm_quantile(1.0 - split * alpha));
  // Bonferroni: for m = 3, two-sided alpha 0.05, the normal quantile at 1 - 0.025/3 is about
  // 2.394.
  in->methods[K + 2] = estimate(norm_quantile(1.0 - split * alpha / m));
  // The level per comparison that gives alpha over m independent ones: 1 - 0.95^(1/3) = 0.01695,
  // for a two-sided critical value of about 2.388.
  const double sidak_level = 1.0 - std::pow(1.0 - alpha, 1.0 / m);
  in->methods[K + 3] = estimate(norm_quantile(1.0 - split * sidak_level));
  in->methods[K + 4] = estimate(norm_quantile(1.0 - 0.5 * sidak_level));  // GT-2: maximum modulus
  const int r = subset_rank(f, all);
  // Scheffé: the degrees of freedom are the covariance's rank, not the number of comparisons. All
  // pairs of 3 levels normally have rank 2, giving √5.991, about 2.448.
  in->methods[K + 5] = estimate(r > 0 ? std::sqrt(chisq_upper_quantile(alpha, r)) : kNaN);
  in->sim = AdjSimResults{};
  in->sim.sample_size = n;
  in->sim.quantile = simulated.quantile;
  in->sim.p = simulated.p;
  // An exact probability has no sampling variance, so the nominal one stands in: alpha 0.05 with
  // 10,000 draws gives 4.75e-6.
  in->sim.variance = std::isnan(simulated.variance) ? alpha * (1.0 - alpha) / n : simulated.variance;
  in->sim.methods = in->methods.data();
  in->have_sim = true;
  return 0;
}

// The key decides what is written to out: an int32_t, a double, a pointer, or a single byte for
// the side. The caller must supply matching storage. An unknown key returns -1 and leaves out
// untouched.
int op_get_attribute(AdjInstance* pub, int32_t key, void* out, int) {
  Instance* in = self_of(pub);
  const AdjSettings& s = in->settings;
  auto put_i = [out](int32_t v) { *static_cast<int32_t*>(out) = v; };
  auto put_d = [out](double v) { *static_cast<double*>(out) = v; };
  auto put_p = [out](const void* v) { *static_cast<const void**>(out) = v; };
  switch (key) {
    case ADJ_ATTR_CORRELATION:
      put_i(in->corr_kind);
      return 0;
    case ADJ_ATTR_EXACT:
      put_i(in->exact);
      return 0;
    case ADJ_ATTR_RESULTS:
      put_i(in->corr_kind < 0 ? 0 : in->result_count);
      return 0;
    case ADJ_ATTR_KIND:
      // Until a family has been built, the requested kind is reported instead of the resolved one.
      put_i(in->prepared ? in->family.family : s.family);
      return 0;
    case ADJ_ATTR_ITEM8:
      put_i(s.item8);
      return 0;
    case ADJ_ATTR_SIDE:
      *static_cast<uint8_t*>(out) = s.side ? s.side : 'B';
      return 0;
    case ADJ_ATTR_SEED:
      put_i(s.seed);
      return 0;
    case ADJ_ATTR_EPS:
      put_d(s.eps);
      return 0;
    case ADJ_ATTR_ACC:
      put_d(s.acc);
      return 0;
    case ADJ_ATTR_NSAMP:
      put_d(s.nsamp);
      return 0;
    case ADJ_ATTR_SAMPLES:
      put_d(in->samples);
      return 0;
    case ADJ_ATTR_ITEM38:
      put_i(s.item38);
      return 0;
    case ADJ_ATTR_CONTROL_VARIATE:
      put_i(0);
      return 0;
    case ADJ_ATTR_RESULTS_COPY:
    case ADJ_ATTR_RESULTS_PTR:
    case ADJ_ATTR_PVALUES:
      // The three keys share one pointer into the instance, null until p-values exist. The
      // instance keeps ownership.
      put_p(in->adjusted.empty() ? nullptr : in->adjusted.data());
      return 0;
    case ADJ_ATTR_SETTINGS:
      put_p(&in->settings);
      return 0;
    case ADJ_ATTR_SIM_RESULTS:
      put_p(in->have_sim ? &in->sim : nullptr);
      return 0;
    case ADJ_ATTR_SUBSETS:
      put_p(in->have_stepdown ? &in->subsets : nullptr);
      return 0;
    case ADJ_ATTR_SEVERITY:
      put_i(in->severity);
      return 0;
    case ADJ_ATTR_WARNING:
      put_i(in->warning);
      return 0;
    default:
      return -1;
  }
}

// Accepts null at both levels and clears the caller's pointer, so a second call through the same
// variable does nothing.
void op_destroy(AdjInstance** pp) {
  if (pp == nullptr || *pp == nullptr) return;
  Instance* in = self_of(*pp);
  // The instance owns its journal and must release it while the pointer can still be read.
  if (in->pub.journal != nullptr) in->pub.journal->ops->release(in->pub.journal);
  delete in;
  *pp = nullptr;
}

AdjInstance* create_instance(VqAdjSim* handle, const AdjSettings* settings, uint64_t) {
  if (settings == nullptr) return nullptr;
  auto* in = new (std::nothrow) Instance{};
  if (in == nullptr) return nullptr;
  // Copies the record but not the arrays it points to, so the scores and covariance must stay
  // alive until prepare has read them.
  in->settings = *settings;
  if (in->settings.side == 0) in->settings.side = 'B';
  in->pub.get_attribute = op_get_attribute;
  in->pub.destroy = op_destroy;
  in->pub.compute = op_compute;
  in->pub.simulate = op_simulate;
  in->pub.prepare = op_prepare;
  return &in->pub;
}

}  // namespace
}  // namespace adjsim

namespace {
// The handle goes out as a pointer to pub.base and is cast back, so pub must stay first here and
// base must lie at the start of pub.
struct Handle {
  VqAdjSim pub;             // first member
  ExtensionKernel* kernel;  // for the instances' journals
};

AdjInstance* create_with_journal(VqAdjSim* h, const AdjSettings* s, uint64_t item) {
  AdjInstance* inst = adjsim::create_instance(h, s, item);
  ExtensionKernel* k = reinterpret_cast<Handle*>(h)->kernel;
  // A journal is optional: without a kernel or its create function the instance works on, and
  // note() skips the writing.
  if (inst != nullptr && k != nullptr && k->ops->create_journal != nullptr) {
    JournalOptions o{sizeof(JournalOptions), static_cast<uint32_t>(adjsim::kJournalCapacity)};
    inst->journal = k->ops->create_journal(k, &o, 0, "vqadjsimJnl");
  }
  return inst;
}

// Frees the handle alone. Instances hold no pointer to it and are destroyed separately.
void release_handle(ExtensionHandle* self) { delete reinterpret_cast<Handle*>(self); }
}  // namespace

extern "C" __attribute__((visibility("default"))) ExtensionHandle* vqadjsim(ExtensionKernel* kernel) {
  auto* h = new (std::nothrow) Handle{};
  if (h == nullptr) return nullptr;
  h->pub.base.release = release_handle;
  h->pub.size = sizeof(VqAdjSim);
  h->pub.create_instance = create_with_journal;
  // Borrowed, not owned: it must outlive every instance creation through this handle, and
  // releasing the handle does not touch it.
  h->kernel = kernel;
  return &h->pub.base;
}

// The framework's release calls this to free the handle.
extern "C" __attribute__((visibility("default"))) void vqext_release(ExtensionHandle* self) { release_handle(self); }
