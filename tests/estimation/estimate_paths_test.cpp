// Whole estimates through the instance: rows repeated k times give the same
// bits as one row of weight k (the passes merge rows with the same range),
// one worker thread and many give the same bits, a reset after a BY group
// with several strata and groups, and a host extension missing at creation.
#include <cmath>
#include <cstring>

#include "estimation/homogeneity/homogeneity.h"
#include "host/core/session.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace halvex {
std::vector<std::pair<int, std::u16string>> journal_entries(Journal* journal);
}

namespace npmle_test {
namespace {

int64_t g_imputations = 0;
void with_imputation(NpmleSettings* s) {
  s->imputation_on = g_imputations > 0;
  s->imputations = static_cast<int32_t>(g_imputations);
  s->seed = 977;
  s->max_iterations = 5000;
}

bool same_bits(const double* a, const double* b, int m) { return std::memcmp(a, b, sizeof(double) * m) == 0; }

TEST(EstimatePaths, RepeatedRowsEqualOneWeightedRow) {
  g_imputations = 20;
  Fit repeated(grid_rows(400, 1, 3), with_imputation);
  Fit weighted(grid_rows(400, 3, 1), with_imputation);
  ASSERT_EQ(repeated.estimate_rc, 0);
  ASSERT_EQ(weighted.estimate_rc, 0);
  const SampleEstimate &a = repeated.est(), &b = weighted.est();
  ASSERT_EQ(a.m, b.m);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_TRUE(same_bits(a.prob, b.prob, a.m));
  EXPECT_TRUE(same_bits(a.events, b.events, a.m));
  // The units of a repeated row are consecutive, like those of the weighted
  // row, so the imputations draw the same uniforms for them; the Greenwood
  // term adds 1/S three times in place of 3/S once.
  ASSERT_NE(a.imp_var, nullptr);
  for (int j = 0; j < a.m; ++j) EXPECT_NEAR(a.imp_var[j], b.imp_var[j], 1e-12 * b.imp_var[j]) << j;
}

TEST(EstimatePaths, OneThreadAndManyGiveTheSameBits) {
  g_imputations = 10;
  std::vector<Obs> rows = grid_rows(15000);
  halvex::option_set("CPUCOUNT", "1");
  Fit one(rows, with_imputation);
  halvex::option_set("CPUCOUNT", "32");
  Fit many(rows, with_imputation);
  halvex::option_set("CPUCOUNT", "1");
  ASSERT_EQ(one.estimate_rc, 0);
  ASSERT_EQ(many.estimate_rc, 0);
  const SampleEstimate &a = one.est(), &b = many.est();
  ASSERT_EQ(a.m, b.m);
  ASSERT_GT(a.m, 500);
  EXPECT_EQ(a.converged, 1);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_TRUE(same_bits(a.prob, b.prob, a.m));
  EXPECT_TRUE(same_bits(a.gradient, b.gradient, a.m));
  EXPECT_TRUE(same_bits(a.events, b.events, a.m));
  EXPECT_TRUE(same_bits(a.imp_var, b.imp_var, a.m));
}

// Two strata x two groups: reset frees the four samples' blocks and the
// sample array; the next BY group (the same rows) gives the same results.
TEST(EstimatePaths, ResetAfterSeveralStrataAndGroups) {
  g_imputations = 5;
  Fit fit(grid_rows(200, 1, 1, 2, 2), with_imputation);
  ASSERT_EQ(fit.estimate_rc, 0);
  ASSERT_EQ(fit.inst->results->strata, 2);
  ASSERT_EQ(fit.inst->results->groups, 2);
  std::vector<std::vector<double>> first;
  for (int k = 0; k < 4; ++k) {
    const SampleEstimate& e = fit.est(k);
    ASSERT_GT(e.m, 0) << k;
    EXPECT_EQ(e.stratum * 2 + e.group, k);
    first.emplace_back(e.prob, e.prob + e.m);
    first.back().insert(first.back().end(), e.imp_var, e.imp_var + e.m);
  }
  NpmleSettings s;
  fit.inst->get_settings(fit.inst, &s);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(fit.inst->reset(fit.inst, &s), 0);
    EXPECT_EQ(fit.worst(), SEV_NOTE);
    EXPECT_EQ(fit.inst->results->estimates, nullptr);
    ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);
    ASSERT_EQ(fit.inst->estimate(fit.inst, fit.inst->results), 0);
    for (int k = 0; k < 4; ++k) {
      const SampleEstimate& e = fit.est(k);
      ASSERT_EQ(static_cast<size_t>(2 * e.m), first[k].size());
      EXPECT_TRUE(same_bits(e.prob, first[k].data(), e.m)) << k;
      EXPECT_TRUE(same_bits(e.imp_var, first[k].data() + e.m, e.m)) << k;
    }
  }
}

// A kernel that cannot load vqsorttree. The journal it makes releases
// through a wrapper that keeps the entries present at release and counts the
// releases, so the test sees what the extension logged before letting go.
Journal* g_made_journal = nullptr;
int g_journal_releases = 0;
std::vector<std::pair<int, std::u16string>> g_released_entries;
ExtensionKernelOps g_failing_ops;
JournalOps g_watched_journal_ops;
const JournalOps* g_real_journal_ops = nullptr;
ExtensionHandle* load_without_sorttree(ExtensionKernel*, const char16_t* name, size_t units, int flags) {
  if (std::u16string(name, units) == u"vqsorttree") return nullptr;
  ExtensionKernel* real = halvex::extension_kernel();
  return real->ops->load_extension(real, name, units, flags);
}
void release_watched(Journal* j) {
  ++g_journal_releases;
  j->ops = g_real_journal_ops;
  g_released_entries = halvex::journal_entries(j);
  j->ops->release(j);
}
Journal* remember_journal(ExtensionKernel*, const JournalOptions* o, int f, const char* name) {
  ExtensionKernel* real = halvex::extension_kernel();
  g_made_journal = real->ops->create_journal(real, o, f, name);
  if (g_made_journal != nullptr) {
    g_real_journal_ops = g_made_journal->ops;
    g_watched_journal_ops = *g_made_journal->ops;
    g_watched_journal_ops.release = release_watched;
    g_made_journal->ops = &g_watched_journal_ops;
  }
  return g_made_journal;
}

TEST(EstimatePaths, MissingHostExtensionAtCreation) {
  Fit fit({exact(1), exact(2)});  // loads the real extensions and rows
  g_failing_ops = *halvex::extension_kernel()->ops;
  g_failing_ops.load_extension = load_without_sorttree;
  g_failing_ops.create_journal = remember_journal;
  ExtensionKernel failing{&g_failing_ops};
  vqextent(&failing);
  NpmleSettings s{};
  s.use_defaults = 1;
  s.rows = fit.rows;
  NpmleInstance* inst = fit.ext->instance_create(&s);
  vqextent(halvex::extension_kernel());
  EXPECT_EQ(inst, nullptr);
  ASSERT_NE(g_made_journal, nullptr);
  // The refused creation released its journal exactly once, after logging
  // one error into it.
  EXPECT_EQ(g_journal_releases, 1);
  ASSERT_EQ(g_released_entries.size(), 1u);
  // Self-formatted text carries the error class prefix; otherwise severity 4.
  EXPECT_TRUE(g_released_entries[0].first == SEV_ERROR || g_released_entries[0].second.rfind(u"%1z", 0) == 0);
}

// A national-language service that counts what the instance takes from it:
// locales and transcoders made and given back, and the encodings asked for.
struct LanguageCounts {
  static inline int locales = 0, locales_back = 0, transcoders = 0, transcoders_back = 0;
  static inline std::vector<int32_t> encodings;
  static inline int mode = 0;  // the kernel's mode word (1: no self-formatting)
  static inline NlsServiceOps service_ops{};
  static inline NlsService service{};
  static inline ExtensionKernelOps kernel_ops{};
  static inline ExtensionKernel kernel{};
  static inline NlsTranscoderOps transcoder_ops{};
  static inline const NlsTranscoderOps* real_transcoder_ops = nullptr;
  static NlsLocale* locale(NlsService* n, const char* name) {
    ++locales;
    return halvex::nls_service()->ops->locale_by_name(n, name);
  }
  static void locale_back(NlsService* n, NlsLocale* l) {
    ++locales_back;
    halvex::nls_service()->ops->release_locale(n, l);
  }
  static void transcoder_back(NlsTranscoder* t) {
    ++transcoders_back;
    t->ops = real_transcoder_ops;
    t->ops->release(t);
  }
  static NlsTranscoder* transcoder(NlsService* n, int32_t encoding, int a, int b) {
    encodings.push_back(encoding);
    NlsTranscoder* t = halvex::nls_service()->ops->transcoder_for(n, encoding, a, b);
    if (t == nullptr) return nullptr;
    ++transcoders;
    real_transcoder_ops = t->ops;
    transcoder_ops = *t->ops;
    transcoder_ops.release = transcoder_back;
    t->ops = &transcoder_ops;
    return t;
  }
  static NlsService* nls(ExtensionKernel*) { return &service; }
  static int status(ExtensionKernel*, int, int* out, uint32_t) {
    *out = mode;
    return 0;
  }
  LanguageCounts() {
    locales = locales_back = transcoders = transcoders_back = 0;
    encodings.clear();
    service_ops = *halvex::nls_service()->ops;
    service_ops.locale_by_name = locale;
    service_ops.release_locale = locale_back;
    service_ops.transcoder_for = transcoder;
    service = {&service_ops, nullptr};
    kernel_ops = *halvex::extension_kernel()->ops;
    kernel_ops.nls = nls;
    kernel_ops.query_status = status;
    kernel = {&kernel_ops};
  }
};

TEST(EstimatePaths, InstanceTakesAndGivesBackItsLanguageObjects) {
  // Self-formatting: the two transcoders are for the session encoding of the
  // option (none when the option gives no number); without self-formatting
  // for encoding 29. The locale and the transcoders go back at destroy.
  struct Case {
    const char* option;
    int mode;
    std::vector<int32_t> encodings;
  };
  const Case cases[] = {
      {"20", 0, {20, 20}},
      {"UTF-8", 0, {}},
      {"UTF-8", 1, {29, 29}},
  };
  Fit fit({exact(1), exact(2)});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " mode " + std::to_string(c.mode));
    LanguageCounts counts;
    LanguageCounts::mode = c.mode;
    halvex::option_set("VQNLS.HUB_SESSION_CEI", c.option);
    vqextent(&LanguageCounts::kernel);
    NpmleSettings s{};
    s.use_defaults = 1;
    s.rows = fit.rows;
    NpmleInstance* inst = fit.ext->instance_create(&s);
    vqextent(halvex::extension_kernel());
    halvex::option_set("VQNLS.HUB_SESSION_CEI", "UTF-8");
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(LanguageCounts::locales, 1);
    EXPECT_EQ(LanguageCounts::encodings, c.encodings);
    vqextent(&LanguageCounts::kernel);
    inst->destroy(inst);
    vqextent(halvex::extension_kernel());
    EXPECT_EQ(LanguageCounts::locales_back, 1);
    EXPECT_EQ(LanguageCounts::transcoders_back, LanguageCounts::transcoders);
    EXPECT_EQ(LanguageCounts::transcoders, static_cast<int>(c.encodings.size()));
  }
}

TEST(EstimatePaths, SharedHeaderShowsTheRecordsEstimateAfterwards) {
  // The passes after an estimate (imputation, bootstrap, hazard) start from
  // the shared header: its probabilities must be the record's, and no
  // pointer may be left at the estimator's freed work vectors.
  Fit fit({interval(0, 2), interval(1, 3), left(2), right(1), exact(1.5), interval(2, 4)});
  ASSERT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);  // the cells again
  MappedSample sample(w, &w->cells[0][0]);
  ASSERT_NE(sample.intervals, nullptr);
  ASSERT_EQ(sample.map_rc, 0);
  ASSERT_EQ(sample.fit({}), 0);
  const SampleEstimate& e = sample.e;
  ASSERT_GT(e.m, 0);
  EXPECT_EQ(w->header.prob, e.prob);
  EXPECT_EQ(w->header.prob_tree, nullptr);
  EXPECT_EQ(w->header.prefix_hi, nullptr);
  EXPECT_EQ(w->header.prefix_lo, nullptr);
  double total = 0;
  for (int32_t j = 0; j < e.m; ++j) total += w->header.prob[j];
  EXPECT_NEAR(total, 1.0, 1e-12);
}

void imputation_and_test(NpmleSettings* s) {
  s->imputation_on = 1;
  s->imputations = 10;
  s->seed = 977;
  s->test_draws = 20;
  s->weight_type = WEIGHT_SUN;
}

TEST(EstimatePaths, SharedHeaderShowsNoFreedSumTreeAfterImputationAndTest) {
  // The imputation and the test scores build a sum tree of their own for
  // their passes and free it on return; the shared header must not go on
  // showing it to the passes that follow on the same sample (the bootstrap,
  // the bandwidth).
  Fit fit({interval(0, 2, 0), interval(1, 3, 0), right(1, 0), exact(1.5, 0), interval(0.5, 4, 1), left(2, 1),
           exact(2.5, 1), right(3, 1)},
          imputation_and_test);
  ASSERT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);  // the tables again
  MappedSample sample(w, &w->pooled[0]);
  ASSERT_NE(sample.intervals, nullptr);
  ASSERT_EQ(sample.map_rc, 0);
  ASSERT_EQ(sample.fit({}), 0);
  SampleEstimate& e = sample.e;
  SampleContext& ctx = sample.ctx;
  ASSERT_EQ(e.converged, 1);
  ASSERT_EQ(impute_standard_errors(w, &ctx, &e), 0);
  ASSERT_NE(e.imp_var, nullptr);
  EXPECT_EQ(w->header.prob, e.prob);
  EXPECT_EQ(w->header.prob_tree, nullptr);
  StratumTestPart part{};
  ASSERT_EQ(compute_test_scores(w, &ctx, &e, &part, w->settings), 0);
  EXPECT_EQ(w->header.prob, e.prob);
  EXPECT_EQ(w->header.prob_tree, nullptr);
  npmle_free(w, part.scores);
}

}  // namespace
}  // namespace npmle_test
