// The estimation instance: creation, destroy, reset, status and settings.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

#include "public/estimation_defaults.h"
#include "estimation/npmle_internal.h"
#include "estimation/homogeneity/homogeneity.h"
#include "estimation/homogeneity/homogeneity_op.h"

namespace {

constexpr uint32_t kJournalCapacity = 1024000;
constexpr int kModeNoSelfFormatting = 1;
constexpr int kStatusModeWord = 33;
constexpr uint32_t kStatusModeFlags = 0x10000000;
constexpr int32_t kEncodingWithoutSelfFormatting = 29;

NpmleSettings default_settings(RowTable* rows) {
  NpmleSettings s{};
  s.bootstrap_on = 0;
  s.bootstrap_resamples = NPMLE_DEFAULT_RESAMPLES;
  s.bootstrap_seed = 0;
  s.imputation_on = 1;
  s.imputations = NPMLE_DEFAULT_RESAMPLES;
  s.test_draws = NPMLE_DEFAULT_RESAMPLES;
  s.seed = 0;
  s.max_iterations = NPMLE_DEFAULT_MAX_ITERATIONS;
  s.tol_loglike = NPMLE_DEFAULT_TOL_LOGLIKE;
  s.singular_tol = NPMLE_DEFAULT_SINGULAR_TOL;
  s.weight_type = WEIGHT_SUN;
  s.fh_p = 0.0;
  s.fh_q = 1.0;
  s.use_em = 1;
  s.use_icm = 1;
  s.method = 1;
  s.cv_subsamples = NPMLE_DEFAULT_CV_SUBSAMPLES;
  s.rows = rows;
  return s;
}

ExtensionHandle* load(ExtensionKernel* k, const char16_t* name) {
  size_t units = 0;
  while (name[units] != 0) ++units;
  return k->ops->load_extension(k, name, units, 0);
}

void release_handle(ExtensionHandle* h) {
  if (h != nullptr && h->release != nullptr) h->release(h);
}

// Once per instance, after the operation that first met it: the row store
// could start fewer threads than CPUCOUNT asks for.
void note_missing_threads(NpmleWorkArea* w) {
  VqRowStore* rs = w->rowstore;
  if (w->threads_noted != 0 || rs == nullptr ||
      rs->size < offsetof(VqRowStore, thread_counts) + sizeof(rs->thread_counts) || rs->thread_counts == nullptr)
    return;
  int32_t asked = 0, started = 0;
  if (rs->thread_counts(rs, &asked, &started) != ROWSTORE_OK || started >= asked) return;
  w->threads_noted = 1;
  const HostMsgArg a[2] = {host_arg_int(started), host_arg_int(asked)};
  npmle_log_message(w, SEV_NOTE, MSG_NPMLE_FEWER_THREADS, a, 2);
}

// Runs one of the instance's working operations. An allocation that throws
// on the way (a container of the standard library, or an item that ran out
// of memory on another thread, handed back here by run_items) ends the
// operation with `failed` and "Insufficient memory": no exception leaves
// the extension.
template <class Op>
int guarded_op(NpmleInstance* self, int failed, Op op) {
  int rc = failed;
  try {
    rc = op();
  } catch (const std::bad_alloc&) {
    if (self != nullptr && self->work != nullptr) npmle_log_message(self->work, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    rc = failed;
  }
  if (self != nullptr && self->work != nullptr) note_missing_threads(self->work);
  return rc;
}

int op_load_observations(NpmleInstance* self) {
  return guarded_op(self, -1, [&] { return npmle_load_observations(self); });
}
int op_estimate(NpmleInstance* self, NpmleResults* results) {
  return guarded_op(self, -1, [&] { return npmle_estimate(self, results); });
}
int op_test(NpmleInstance* self, NpmleResults* results) {
  return guarded_op(self, 1, [&] { return npmle_test(self, results); });
}

int instance_release_pool(NpmleInstance* self) {
  if (self != nullptr && self->work != nullptr && self->work->pool != nullptr) {
    KernelPool* pool = self->work->pool;
    pool->ops->destroy(pool);
  }
  return 0;
}

// The locale and the two transcoders of the national-language service go
// back to it.
void release_language_objects(NpmleWorkArea* w) {
  for (NlsTranscoder** t : {&w->transcoder_in, &w->transcoder_out}) {
    if (*t != nullptr && (*t)->ops != nullptr && (*t)->ops->release != nullptr) (*t)->ops->release(*t);
    *t = nullptr;
  }
  ExtensionKernel* k = g_npmle_kernel;
  NlsService* nls = (k != nullptr && k->ops->nls != nullptr) ? k->ops->nls(k) : nullptr;
  if (w->locale != nullptr && nls != nullptr && nls->ops->release_locale != nullptr)
    nls->ops->release_locale(nls, w->locale);
  w->locale = nullptr;
}

void instance_destroy(NpmleInstance* self) {
  if (self == nullptr) return;
  NpmleWorkArea* w = self->work;
  if (w == nullptr) return;
  free_cell_tables(w);
  if (w->sorttree != nullptr) release_handle(&w->sorttree->base);
  w->sorttree = nullptr;
  if (w->report != nullptr && w->factory != nullptr && w->report->release_factory != nullptr)
    w->report->release_factory(w->factory);
  w->factory = nullptr;
  if (w->rowstore != nullptr) release_handle(&w->rowstore->base);
  w->rowstore = nullptr;
  if (w->report != nullptr) release_handle(&w->report->base);
  w->report = nullptr;
  if (w->journal != nullptr) w->journal->ops->release(w->journal);
  w->journal = nullptr;
  self->journal = nullptr;
  release_language_objects(w);
  npmle_free(w, w->rng_impute);
  npmle_free(w, w->rng_boot);
  w->rng_impute = w->rng_boot = nullptr;
  KernelPool* pool = w->pool;
  pool->ops->destroy(pool);  // holds the instance, the results and the work area
}

int instance_get_status(NpmleInstance* self, int32_t* out) {
  if (out != nullptr) *out = (self != nullptr && self->work != nullptr) ? self->work->worst_severity : 0;
  return 0;
}

int instance_get_settings(NpmleInstance* self, NpmleSettings* out) {
  if (self != nullptr && out != nullptr) std::memcpy(out, &self->settings, sizeof *out);
  return 0;
}

int instance_reset(NpmleInstance* self, const NpmleSettings* settings) {
  if (self == nullptr || self->work == nullptr || settings == nullptr) return 1;
  NpmleWorkArea* w = self->work;
  NpmleResults* r = self->results;
  if (r != nullptr) {
    if (r->estimates != nullptr) {
      for (int32_t i = 0; i < r->samples; ++i) free_sample_estimate_blocks(w, &r->estimates[i]);
      npmle_free(w, r->estimates);
    }
    free_homogeneity_test(w, r);  // the test records of the last test
    std::memset(r, 0, sizeof *r);
  }
  // The cell and pooled tables of the last load go now, while the counts
  // that size them are still known (they are cleared below, and the next
  // load could not find them any more).
  free_cell_tables(w);
  std::memset(w->message_buffer, 0, sizeof w->message_buffer);
  if (w->report != nullptr && w->factory != nullptr && w->report->reset_factory != nullptr)
    w->report->reset_factory(w->factory);
  w->worst_severity = SEV_NOTE;
  w->total_frequency = 0;
  free_cell_tables(w);  // tables the last BY group left unused: its empty cells, untested pooled tables
  w->groups = 0;
  w->strata = 0;
  std::memcpy(&self->settings, settings, sizeof self->settings);
  return 0;
}

}  // namespace

void free_cell_tables(NpmleWorkArea* w) {
  if (w->cells != nullptr) {
    for (int32_t s = 0; s < w->strata; ++s) {
      if (w->cells[s] == nullptr) continue;
      for (int32_t g = 0; g < w->groups; ++g) w->rowstore->release_table(&w->cells[s][g]);
      npmle_free(w, w->cells[s]);
    }
    npmle_free(w, w->cells);
    w->cells = nullptr;
  }
  if (w->pooled != nullptr) {
    for (int32_t i = 0; i < w->pooled_count; ++i) w->rowstore->release_table(&w->pooled[i]);
    npmle_free(w, w->pooled);
    w->pooled = nullptr;
  }
  w->pooled_count = 0;
}

void free_sample_estimate_blocks(NpmleWorkArea* w, SampleEstimate* e) {
  npmle_free(w, e->events);
  npmle_free(w, e->prob);
  npmle_free(w, e->imp_var);
  npmle_free(w, e->boot_var);
  npmle_free(w, e->boot_extra1);
  npmle_free(w, e->criteria);
  e->events = e->at_risk = e->hazard_ratio = nullptr;
  e->prob = e->cdf = e->surv = e->gradient = e->left_ends = e->right_ends = nullptr;
  e->imp_var = e->boot_var = e->boot_extra1 = e->boot_extra2 = e->criteria = e->candidate_values = nullptr;
}

NpmleInstance* npmle_instance_create(const NpmleSettings* settings) {
  ExtensionKernel* k = g_npmle_kernel;
  if (k == nullptr) return nullptr;
  // The instance pool.
  KernelPoolOptions options{};
  options.size = sizeof options;
  options.flags = 1;
  KernelPool* pool = k->ops->create_pool(k, &options, nullptr, "npmle pool");
  if (pool == nullptr) return nullptr;
  // The instance with its eight operations.
  auto* self = static_cast<NpmleInstance*>(pool->ops->allocate(pool, sizeof(NpmleInstance), KERNEL_POOL_ZERO));
  if (self == nullptr) {
    pool->ops->destroy(pool);
    return nullptr;
  }
  self->release_object_pool = instance_release_pool;
  self->destroy = instance_destroy;
  self->load_observations = op_load_observations;
  self->estimate = op_estimate;
  self->test = op_test;
  self->get_status = instance_get_status;
  self->get_settings = instance_get_settings;
  self->reset = instance_reset;
  // The journal.
  JournalOptions jopt{sizeof(JournalOptions), kJournalCapacity};
  self->journal = k->ops->create_journal(k, &jopt, 0, "vqnpmleJnl");
  // The results record.
  self->results = static_cast<NpmleResults*>(pool->ops->allocate(pool, sizeof(NpmleResults), KERNEL_POOL_ZERO));
  if (self->results == nullptr) {
    pool->ops->destroy(pool);
    return nullptr;
  }
  // The settings. The pool is destroyed on every failure from here on,
  // so that a refused creation leaves nothing behind.
  auto give_up = [&]() -> NpmleInstance* {
    if (self->work != nullptr) release_language_objects(self->work);
    if (self->journal != nullptr) self->journal->ops->release(self->journal);
    pool->ops->destroy(pool);
    return nullptr;
  };
  if (settings == nullptr) return give_up();
  if (settings->use_defaults == 1) {
    if (settings->rows == nullptr) return give_up();
    self->settings = default_settings(settings->rows);
  } else {
    std::memcpy(&self->settings, settings, sizeof self->settings);
  }
  // The work area and the CPU count.
  auto* w = static_cast<NpmleWorkArea*>(pool->ops->allocate(pool, sizeof(NpmleWorkArea), KERNEL_POOL_ZERO));
  if (w == nullptr) return give_up();
  self->work = w;
  w->pool = pool;
  w->journal = self->journal;
  double cpus = 0;
  size_t size = sizeof cpus;
  static const char16_t kCpuKey[] = u"host.cpucount";
  if (k->ops->read_option(k, kCpuKey, sizeof kCpuKey / 2 - 1, KERNEL_OPTION_NUMERIC, &cpus, &size) != 0 || !(cpus >= 1))
    cpus = 1;
  w->cpu_count = cpus > 1e6 ? 1000000 : static_cast<int32_t>(cpus);
  // Self-formatting and the locale.
  int mode = 0;
  if (k->ops->query_status != nullptr) k->ops->query_status(k, kStatusModeWord, &mode, kStatusModeFlags);
  w->self_formatting = (k->ops->current_thread(k) != nullptr && mode != kModeNoSelfFormatting) ? 1 : 0;
  NlsService* nls = k->ops->nls != nullptr ? k->ops->nls(k) : nullptr;
  if (nls != nullptr && nls->ops->locale_by_name != nullptr) w->locale = nls->ops->locale_by_name(nls, "en_US");
  // The transcoders: for the session encoding when the option gives one
  // (self-formatting), else for the host's encoding 29.
  bool make_transcoders = !w->self_formatting;
  int32_t encoding = kEncodingWithoutSelfFormatting;
  if (w->self_formatting) {
    static const char16_t kEncodingKey[] = u"VQNLS.HUB_SESSION_CEI";
    double id = 0;
    size_t id_size = sizeof id;
    if (k->ops->read_option(k, kEncodingKey, sizeof kEncodingKey / 2 - 1, KERNEL_OPTION_NUMERIC, &id, &id_size) == 0 &&
        std::isfinite(id) && std::fabs(id) < 9.2e18) {
      encoding = static_cast<int32_t>(static_cast<int64_t>(id));
      make_transcoders = true;
    }
  }
  if (make_transcoders && nls != nullptr && nls->ops->transcoder_for != nullptr) {
    w->transcoder_in = nls->ops->transcoder_for(nls, encoding, 0, 0);
    w->transcoder_out = nls->ops->transcoder_for(nls, encoding, 0, 0);
  }
  // The host extensions.
  w->rowstore = reinterpret_cast<VqRowStore*>(load(k, u"vqrowstore"));
  w->report = reinterpret_cast<VqReport*>(load(k, u"vqreport"));
  if (w->report != nullptr) {
    ReportFactoryOptions fopt{1, 0, 1};
    w->factory = w->report->create_factory(w->report, &fopt);
  }
  w->sorttree = reinterpret_cast<VqSortTree*>(load(k, u"vqsorttree"));
  if (w->rowstore == nullptr || w->report == nullptr || w->factory == nullptr || w->sorttree == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_SETUP_FAILED);
    // The caller gets no instance and so can never reach the journal: the
    // loaded extensions and the journal (with the message, once logged) go
    // back now, so that a refused creation leaves nothing behind.
    if (w->sorttree) release_handle(&w->sorttree->base);
    if (w->factory) w->report->release_factory(w->factory);
    if (w->rowstore) release_handle(&w->rowstore->base);
    if (w->report) release_handle(&w->report->base);
    release_language_objects(w);
    if (self->journal != nullptr) self->journal->ops->release(self->journal);
    pool->ops->destroy(pool);
    return nullptr;
  }
  w->header.store = w->rowstore;
  return self;
}
