// mcadj_run: one multiple-comparison adjustment through `vqadjsim`.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hostif/ext/vqadjsim.h"
#include "support/glue/grid_config.h"
#include "support/host/host_access.h"
#include "support/host/host_access_kernel.h"
#include "support/host/host_access_nls.h"
#include "support/host/host_access_journal.h"
#include "support/journal/journal_flush_to_log.h"
#include "support/multcomp/adjustment_request.h"
#include "support/multcomp/mcadj_reports.h"
#include "hostif/missing_value.h"

namespace {

constexpr char16_t kExtensionName[] = u"vqadjsim";
constexpr size_t kExtensionUnits = 8;
constexpr int32_t kSharedWarningsMessage = 444;
constexpr int32_t kSeverityWarning = 3;
constexpr size_t kLocaleNameUnits = 63;  // longest locale name taken

template <class T>
void attribute(AdjInstance* in, int32_t key, T* out) {
  if (in->get_attribute != nullptr) in->get_attribute(in, key, out, 0);
}

// Copies n doubles into a new block of the pool; null for none.
double* copy_block(HostPool* pool, const double* from, int32_t n) {
  if (from == nullptr || n <= 0 || pool == nullptr) return nullptr;
  auto* to = static_cast<double*>(host_pool_alloc(pool, sizeof(double) * static_cast<size_t>(n), HOST_BLOCK_UNZEROED));
  if (to == nullptr) return nullptr;
  // A result the extension could not form arrives as NaN: it shows as '.'.
  for (int32_t k = 0; k < n; ++k) to[k] = std::isnan(from[k]) ? ordinary_missing() : from[k];
  return to;
}

void fill_settings(const AdjustmentRequest& r, AdjSettings& s) {
  s = AdjSettings{};
  s.text_mode = r.text_mode;
  s.one = 1;
  s.levels = r.levels;
  s.item3 = r.item3;
  s.adjustment = r.adjustment;
  s.family = r.family;
  s.item6 = r.item6;
  s.item7 = r.item7;
  s.item8 = r.item8;
  s.item9 = r.item9;
  s.side = r.side;
  s.qeval_rows = r.qeval_rows;
  s.stepdown_type = r.stepdown_type;
  s.stepdown_report = r.stepdown_report;
  s.logical_count = r.logical_count;
  s.zero_item = r.zero_item;
  s.order = r.order;
  s.maxtime = r.maxtime;
  s.control = r.control;
  s.item36 = r.item36;
  s.encoding_id = 0;
  s.item12 = r.item12;
  s.copy_results = r.copy_results;
  s.covariance = r.covariance;
  s.item15 = r.item15;
  s.item40a = r.item40[0];
  s.alpha = r.alpha;
  s.item38 = r.item38;
  s.seed = r.seed;
  s.acc = r.acc;
  s.eps = r.eps;
  s.nsamp = r.nsamp;
  s.sim_report = r.sim_report;
  s.control_variate = r.control_variate;
  s.item24 = r.item24;
  s.timeinc = r.timeinc;
  s.scores = r.scores;
  s.item40b = r.item40[1];
  s.item27 = r.item27;
  s.item41a = r.item41[0];
  s.item41b = r.item41[1];
  s.request = const_cast<AdjustmentRequest*>(&r);
  s.missing = ordinary_missing();
}

// The extension's messages go to the log of the step's session.
void flush(AdjInstance* in) {
  if (in->journal != nullptr) journal_flush_to_log(host_session_record(), in->journal, LOG_SINK_LINE_MODE);
}

// The numeric macro variable "_testthreadlsmsim": set, not missing, not 0.
bool grid_forced() {
  const char* v = host_get_macro_var("_testthreadlsmsim");
  if (v == nullptr) return false;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  return end != v && std::isfinite(d) && d != 0.0;
}

}  // namespace

void mcadj_run(AdjustmentRequest* r) {
  // Without the extension there is nothing to adjust.
  ExtensionHandle* h = kernel_load_extension(kExtensionName, kExtensionUnits);
  if (h == nullptr) return;
  auto* ext = reinterpret_cast<VqAdjSim*>(h);

  // The settings block, with the session's text encoding in text mode.
  AdjSettings s;
  fill_settings(*r, s);
  if (r->text_mode) {
    int32_t id = -1;
    s.encoding_id = session_encoding_option(&id) ? id : -1;
  }
  // The session locale's name, terminated, for the extension (the buffer
  // outlives the instance).
  char16_t locale_name[kLocaleNameUnits + 1];
  NlsLocale* locale = host_session_locale();
  size_t name_units = 0;
  if (locale != nullptr && locale->ops != nullptr && locale->ops->name != nullptr &&
      locale->ops->name(locale, locale_name, kLocaleNameUnits, &name_units) == 0) {
    locale_name[name_units] = 0;
    s.locale_name = locale_name;
  }

  // A grid pool only when the grid is asked for or forced.
  KernelPool* grid_pool = nullptr;
  if (grid_forced()) r->grid_flag = 1;
  if (r->grid_flag == 1) {
    grid_pool = kernel_create_pool(nullptr);
    if (grid_pool != nullptr) {
      auto* g = static_cast<GridConfig*>(grid_pool->ops->allocate(grid_pool, GRID_CONFIG_SIZE, KERNEL_POOL_ZERO));
      if (g != nullptr) {
        load_grid_config(nullptr, grid_pool, g);
        s.grid_flag = 1;
        s.grid_pool = grid_pool;
        s.grid_config = g;
        s.grid_size =
            (g->processes ? g->processes : 1) * (g->second_count ? g->second_count : 1) * (g->threads ? g->threads : 1);
      }
    }
  }

  // The instance, and for a simulation the host-callable reporters.
  AdjInstance* in = ext->create_instance(ext, &s, r->item41[1]);
  uint32_t failed = 0;
  void* progress_entry = nullptr;
  void* subset_entry = nullptr;
  if (in != nullptr && s.adjustment == ADJ_CODE_SIMULATE) {
    if (host_make_entry(reinterpret_cast<void*>(&mcadj_progress_callback), &progress_entry, host_session_record(),
                        g_module) == 0)
      in->callbacks.progress = reinterpret_cast<int (*)(AdjInstance*, double, double)>(progress_entry);
    if (s.stepdown_report && host_make_entry(reinterpret_cast<void*>(&mcadj_subset_step_callback), &subset_entry,
                                             host_session_record(), g_module) == 0)
      in->callbacks.subset_step = reinterpret_cast<int (*)(AdjInstance*)>(subset_entry);
  }
  if (in != nullptr) {
    const uint32_t prep = in->prepare != nullptr ? in->prepare(in) : 1u;
    flush(in);
    bool read_results = true;
    if (prep == ADJ_STATUS_FAILED || prep == ADJ_STATUS_FAILED_STEP) {
      failed = prep;
      read_results = false;
    } else if (prep == 0 || prep == ADJ_STATUS_PREPARED_ONLY) {
      // The step-down subsets are known after prepare.
      const AdjSettings* kept = nullptr;
      attribute(in, ADJ_ATTR_SETTINGS, &kept);
      if (kept != nullptr && kept->stepdown_report) mcadj_write_subsets(in, kept);
      // Compute or simulate; a negative correlation has nothing to compute.
      attribute(in, ADJ_ATTR_CORRELATION, &r->correlation);
      if (r->correlation >= 0) {
        uint32_t st = 0;
        if (s.adjustment == ADJ_CODE_SIMULATE) {
          if (prep != ADJ_STATUS_PREPARED_ONLY && in->simulate != nullptr) st = in->simulate(in);
        } else if (in->compute != nullptr) {
          st = in->compute(in);
        }
        flush(in);
        if (st == 0 && s.adjustment == ADJ_CODE_SIMULATE && s.sim_report) mcadj_write_sim_tables(in, r->output_manager);
        if (st == ADJ_STATUS_FAILED || st == ADJ_STATUS_FAILED_STEP) {
          failed = st;
          read_results = false;
        }
      }
    }
    if (read_results) {
      // The worst severity the extension reported becomes the result code.
      flush(in);
      int32_t severity = 0, warning = 0;
      attribute(in, ADJ_ATTR_SEVERITY, &severity);
      attribute(in, ADJ_ATTR_WARNING, &warning);
      r->result_code = severity < kSeverityWarning    ? MCADJ_RC_OK
                       : severity == kSeverityWarning ? MCADJ_RC_WARNING
                                                      : MCADJ_RC_INTERNAL;
      if (severity < SEV_ERROR && warning) host_message(MSGSET_SHARED, kSharedWarningsMessage);
      // Results are copied into the result pool: the instance goes below.
      attribute(in, ADJ_ATTR_CORRELATION, &r->correlation);
      attribute(in, ADJ_ATTR_RESULTS, &r->result_count);
      attribute(in, ADJ_ATTR_KIND, &r->family);
      attribute(in, ADJ_ATTR_ITEM8, &r->item8);
      attribute(in, ADJ_ATTR_SIDE, &r->side);
      attribute(in, ADJ_ATTR_EXACT, &r->exact);
      if (r->correlation < 0) r->result_count = 0;
      attribute(in, ADJ_ATTR_SEED, &r->seed);
      attribute(in, ADJ_ATTR_EPS, &r->eps);
      attribute(in, ADJ_ATTR_ACC, &r->acc);
      attribute(in, ADJ_ATTR_NSAMP, &r->nsamp);
      attribute(in, ADJ_ATTR_SAMPLES, &r->samples);
      attribute(in, ADJ_ATTR_ITEM38, &r->item38);
      attribute(in, ADJ_ATTR_CONTROL_VARIATE, &r->control_variate);
      if (r->result_pool == nullptr) r->result_pool = g_host->general_pool;
      const double* p = nullptr;
      if (s.copy_results) {
        attribute(in, ADJ_ATTR_RESULTS_COPY, &p);
        r->results = copy_block(r->result_pool, p, r->result_count);
      } else {
        // The extension's own array goes with the instance below: the
        // pointer handed back is to a copy in the result pool.
        attribute(in, ADJ_ATTR_RESULTS_PTR, &p);
        r->results_ptr = copy_block(r->result_pool, p, r->result_count);
      }
      p = nullptr;
      attribute(in, ADJ_ATTR_PVALUES, &p);
      r->pvalues = copy_block(r->result_pool, p, r->result_count);
    }
    // The entries the host made go before the instance.
    if (progress_entry != nullptr) host_release_entry(progress_entry);
    if (subset_entry != nullptr) host_release_entry(subset_entry);
    in->callbacks = AdjCallbacks{};
    if (in->destroy != nullptr) in->destroy(&in);
  }
  if (grid_pool != nullptr) grid_pool->ops->destroy(grid_pool);
  if (h->release != nullptr) h->release(h);
  if (failed == ADJ_STATUS_FAILED_STEP) host_step_exit(MCADJ_RC_INTERNAL, 0);
}
