// The reports of a simulated adjustment: the SimDetails factoid (sample
// size, comparison type, accuracy) and the SimResults table (the simulated
// critical value and each method's, with the simulated level each gives and
// its confidence limits); without an output manager a summary in the log.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostif/ext/vqadjsim.h"
#include "hostif/message_ids.h"
#include "hostif/services/runtime_services.h"
#include "support/host/host_access.h"
#include "support/math/probability.h"
#include "support/multcomp/adjustment_request.h"
#include "support/host/host_access_multcomp.h"
#include "support/multcomp/mcadj_reports.h"
#include "support/multcomp/report_objects.h"
#include "support/host/host_access_output.h"
#include "hostif/missing_value.h"

namespace {

// Properties of a factoid and its items.
constexpr uint16_t kPropIdentification = 148;
constexpr uint16_t kPropFactoidTitle = 267;
constexpr uint16_t kPropItemWidth = 272;
// The one-letter labels "T" and "Z" of set 183 stay unnamed in the catalogue,
// where a name after a single letter would read as a message class.
constexpr int kMsgT = 173, kMsgZ = 59;

struct Report {
  AdjustmentRequest* r;
  const AdjSettings* s;
  const AdjSimResults* sim;
  int32_t K;
  double z;   // normal quantile of the accuracy confidence
  double h;   // half-width of the simulated estimate's interval
  int label;  // message of the method row, 0 for none
};

template <class T>
void attribute(AdjInstance* in, int32_t key, T* out) {
  if (in->get_attribute != nullptr) in->get_attribute(in, key, out, 0);
}

// The method label by the kind of comparison made.
int method_label(int32_t kind, bool exact, uint8_t side) {
  switch (kind) {
    case ADJ_FAMILY_ALL_PAIRS:
      return exact ? MSG_ADJ_TUKEY : MSG_ADJ_TUKEY_KRAMER;
    case ADJ_FAMILY_CONTROL:
      if (exact) return side == 'B' ? MSG_ADJ_DUNNETT_TWO_SIDED : MSG_ADJ_DUNNETT_ONE_SIDED;
      return side == 'B' ? MSG_ADJ_DUNNETT_HSU_TWO_SIDED : MSG_ADJ_DUNNETT_HSU_ONE_SIDED;
    case ADJ_CODE_SIMULATE:
      return MSG_ADJ_NELSON;
    default:
      return 0;
  }
}

// The label of the unadjusted row: Z without a degrees-of-freedom item.
int t_label(const AdjSettings* s) { return is_host_missing(s->item12) ? kMsgZ : kMsgT; }

const AdjSimEstimate* method(const Report& p, int index) {
  return p.sim->methods != nullptr ? &p.sim->methods[index] : nullptr;
}

bool missing(double v) { return std::isnan(v); }

void add_item(void* factoid, int number, ObjectProperty value, const char* format = nullptr, int set = MSGSET_MCSIM) {
  std::vector<ObjectProperty> props = {prop_string(PROP_LABEL, host_msg_text(set, number)), value};
  if (format != nullptr)
    props.push_back(prop_string(PROP_FORMAT, host_text(format, static_cast<int32_t>(std::strlen(format)))));
  mcreport::send(factoid, factoid, MSG_ADD_ITEM, static_cast<int32_t>(props.size()), props.data());
}
std::vector<ObjectProperty> number_value(ObjectProperty value, int32_t width) {
  return {value, prop_int(kPropItemWidth, width), prop_int(PROP_NUM_WIDTH, 99)};
}
void add_number(void* factoid, int number, ObjectProperty value, int32_t width) {
  std::vector<ObjectProperty> props = {prop_string(PROP_LABEL, host_msg_text(MSGSET_MCSIM, number))};
  for (const ObjectProperty& p : number_value(value, width)) props.push_back(p);
  mcreport::send(factoid, factoid, MSG_ADD_ITEM, static_cast<int32_t>(props.size()), props.data());
}

void write_details(const Report& p, void* manager) {
  const AdjustmentRequest& r = *p.r;
  ObjectProperty create[8] = {
      prop_text(PROP_CLASS_DOMAIN, "qtx", 3),
      prop_text(PROP_CLASS_NAME, "factoid", 7),
      prop_out_object(PROP_OUT_OBJECT),
      prop_text(PROP_TEMPLATE, "Anls.Fitmod.Factoid", 19),
      prop_int(kPropIdentification, -1),
      prop_string(kPropFactoidTitle, host_msg_text(MSGSET_MCSIM, MSG_SIM_DETAILS_TITLE)),
      prop_string(PROP_NAME, host_text("SimDetails", 10)),
      prop_string(PROP_LABEL, host_msg_text(MSGSET_MCSIM, MSG_SIM_DETAILS_TITLE)),
  };
  if (!mcreport::send(nullptr, manager, MSG_CREATE_OBJECT, 8, create)) return;
  void* f = prop_get_pointer(create[2]);
  if (f == nullptr) return;
  add_number(f, MSG_SIM_SAMPLE_SIZE, prop_int(PROP_VALUE, p.sim->sample_size), 12);
  int type = r.family == ADJ_CODE_SIMULATE      ? MSG_SIM_ANALYSIS_OF_MEANS
             : r.family == ADJ_FAMILY_ALL_PAIRS ? MSG_SIM_ALL_PAIRS
             : r.family == ADJ_CODE_NONE        ? MSG_SIM_CONTRASTS
             : r.side == 'B'                    ? MSG_SIM_TWO_SIDED_CONTROL
                                                : MSG_SIM_ONE_SIDED_CONTROL;
  add_item(f, MSG_SIM_COMPARISON_TYPE, prop_string(PROP_VALUE, host_msg_text(MSGSET_MCSIM, type)));
  add_number(f, MSG_SIM_SAMPLES, prop_double(PROP_VALUE, r.samples), 12);
  add_number(f, MSG_SIM_TARGET_ALPHA, prop_double(PROP_VALUE, p.s->alpha), 6);
  if (r.control_variate) {
    add_number(f, MSG_SIM_RADIUS_TARGET, prop_double(PROP_VALUE, r.acc), 6);
    add_number(f, MSG_SIM_RADIUS_ACHIEVED, prop_double(PROP_VALUE, p.h), 6);
  } else {
    add_number(f, MSG_SIM_RADIUS, prop_double(PROP_VALUE, p.h), 6);
  }
  add_item(f, MSG_SIM_CONFIDENCE, prop_double(PROP_VALUE, 1.0 - r.eps), "percent6.");
  if (p.s->grid_flag == 1)
    add_item(f, MSG_GRID_SIZE_LABEL, prop_double(PROP_VALUE, p.s->missing), "best6.", MSGSET_SHARED);
  mcreport::send(f, f, MSG_CLOSE_DATA, 0, nullptr);
  mcreport::forget(f);
}

// Cells of one SimResults row.
struct ResultCells {
  HostString* method;
  double quantile, alpha, lower, upper;
};

void fill_row(const Report& p, ResultCells* c, int label, double quantile, double pv, double variance) {
  c->method = host_msg_text(MSGSET_MCSIM, label);
  c->quantile = mcreport::cell_value(quantile);
  c->alpha = missing(pv) ? ordinary_missing() : 1.0 - pv;
  c->lower = c->upper = ordinary_missing();
  if (!missing(pv) && !missing(variance)) {
    const double w = p.z * std::sqrt(variance);
    c->lower = std::max(0.0, std::min(1.0, c->alpha - w));
    c->upper = std::max(0.0, std::min(1.0, c->alpha + w));
  }
}

void write_results(const Report& p, void* manager) {
  const bool exact = p.r->exact != 0;
  const int tl = t_label(p.s);
  // The Method column is as wide as its longest text.
  size_t width = 0;
  for (int m : {MSG_ADJ_SIMULATED, p.label, MSG_ADJ_BONFERRONI, MSG_ADJ_SIDAK, MSG_ADJ_GT2, MSG_ADJ_SCHEFFE, tl})
    if (m != 0) width = std::max(width, std::strlen(host_msg_lookup(MSGSET_MCSIM, m)));
  auto* c = static_cast<ResultCells*>(host_pool_alloc(g_host->general_pool, sizeof(ResultCells), HOST_BLOCK_ZEROED));
  if (c == nullptr) host_step_exit(STEP_RC_NO_MEMORY, 0);

  void* data = mcreport::create_data(manager, "SimResults", host_msg_text(MSGSET_MCSIM, MSG_SIM_RESULTS_TITLE));
  mcreport::declare(data, {mcreport::type(COLUMN_STRING), mcreport::name("Method"),
                           prop_int(kPropItemWidth, static_cast<int32_t>(width)), prop_cell(&c->method)});
  mcreport::declare(data, {mcreport::type(COLUMN_DOUBLE), mcreport::name("Quantile"), prop_cell(&c->quantile)});
  mcreport::declare(data, {mcreport::type(COLUMN_DOUBLE), mcreport::name("Alpha"), prop_cell(&c->alpha)});
  if (!exact) {
    mcreport::declare(data, {mcreport::type(COLUMN_DOUBLE), mcreport::name("LowerCL"), prop_cell(&c->lower)});
    mcreport::declare(data, {mcreport::type(COLUMN_DOUBLE), mcreport::name("UpperCL"), prop_cell(&c->upper)});
  }
  const std::vector<ObjectProperty> dynamics = {
      mcreport::dyn_name("alphaval"),
      prop_double(PROP_VALUE, (1.0 - p.s->alpha) * 100.0),
      mcreport::dyn_name("acc"),
      prop_double(PROP_VALUE, (1.0 - p.r->eps) * 100.0),
      mcreport::dyn_name("halpha"),
      prop_string(PROP_VALUE, host_msg_text(MSGSET_MCSIM, exact ? MSG_SIM_EXACT_ALPHA : MSG_SIM_SIMULATED_ALPHA)),
  };
  void* handle = mcreport::bind(manager, data, "Anls.Fitmod.SimResults", dynamics);

  auto row = [&](int label, const AdjSimEstimate* e) {
    if (e == nullptr) return;
    fill_row(p, c, label, e->quantile, e->p, e->variance);
    mcreport::add_row(data);
  };
  fill_row(p, c, MSG_ADJ_SIMULATED, p.sim->quantile, p.sim->p, p.sim->variance);
  mcreport::add_row(data);
  if (p.label != 0) row(p.label, method(p, p.K + 0));
  row(MSG_ADJ_BONFERRONI, method(p, p.K + 2));
  row(MSG_ADJ_SIDAK, method(p, p.K + 3));
  if (p.r->family != ADJ_CODE_NONE) row(MSG_ADJ_GT2, method(p, p.K + 4));
  row(MSG_ADJ_SCHEFFE, method(p, p.K + 5));
  row(tl, method(p, p.K + 1));
  const int start = p.K + (p.s->sim_report ? 6 : 0);
  for (int j = 1; j <= p.s->qeval_rows; ++j) {
    const AdjSimEstimate* e = method(p, start + j - 1);
    if (e == nullptr) break;
    fill_row(p, c, MSG_ADJ_SIMULATED, e->quantile, e->p, e->variance);
    c->method = host_text_format("QEVAL %d", j);
    mcreport::add_row(data);
  }
  host_pool_free(g_host->general_pool, c);
  mcreport::close_and_emit(manager, data, handle);
}

// The method name (12 characters, blank-padded) and the short code of the
// log summary, by the family.
const char* log_method(AdjustmentRequest* r, bool exact, const char** code) {
  const bool two = r->side == 'B';
  const char* name = "";
  *code = "";
  switch (r->family) {
    case ADJ_FAMILY_ALL_PAIRS:
      name = exact ? "Tukey" : "Tukey-Kramer";
      *code = "MCA";
      break;
    case ADJ_FAMILY_CONTROL:
      name = exact ? (two ? "Dunnett 2" : "Dunnett 1") : (two ? "Hsu 2" : "Hsu 1");
      *code = two ? "MCC2" : "MCC1";
      break;
    case ADJ_CODE_SIMULATE:
      name = "Nelson";
      *code = "AOM";
      break;
    default:
      break;
  }
  const size_t n = std::min(std::strlen(name), sizeof r->method_name);
  std::memset(r->method_name, ' ', sizeof r->method_name);
  std::memcpy(r->method_name, name, n);
  return name;
}

void log_line(const char* label, const AdjSimEstimate* e) {
  if (e == nullptr) return;
  host_log_printf("   %-12s %9.4f (%7.4f)", label, e->quantile, e->p);
}

void write_log(const Report& p) {
  AdjustmentRequest* r = p.r;
  const bool exact = r->exact != 0;
  const char* code = "";
  const char* name = log_method(r, exact, &code);
  const double alpha = p.s->alpha;
  if (r->control_variate) {
    host_log_printf("Test=%s, CV simulated p = %6g +- %6g (%4g %%)", code, 1.0 - alpha, p.h, 100.0 * (1.0 - r->eps));
    const double e = alpha * (1.0 - alpha) / p.sim->variance - 2.0;
    const double n = r->samples;
    // A size that is not a finite int shows as 0 rather than an undefined conversion.
    const int whole = (std::isfinite(e) && std::fabs(e) < 2147483647.0) ? static_cast<int>(e) : 0;
    host_log_printf("Equivalent unCV sample size = %d = %8g * %g", whole, e / n, n);
  } else {
    host_log_printf("Test=%s, Simulated p = %6g +- %6g (%4g %%)", code, 1.0 - alpha, r->acc, 100.0 * (1.0 - r->eps));
  }
  switch (r->correlation) {
    case ADJ_UNCORRELATED_BALANCED:
      host_log_printf("Means are uncorrelated and balanced.");
      break;
    case ADJ_UNCORRELATED_UNBALANCED:
      host_log_printf("Means are uncorrelated but unbalanced.");
      break;
    case ADJ_CORRELATED:
      host_log_printf("Means are correlated.");
      break;
    default:
      break;
  }
  if (p.sim->sample_size == 0) return;
  host_log_printf(exact ? "                            Exact" : "                          Simulated");
  host_log_printf("                    Q         P");
  host_log_printf("   Simulated    %9.4f (%7.4f)", p.sim->quantile, p.sim->p);
  const AdjSimEstimate* own = method(p, p.K + 0);
  if (own != nullptr) host_log_printf("   %12s %9.4f (%7.4f)", name, own->quantile, own->p);
  log_line("Bonferroni", method(p, p.K + 2));
  log_line("Sidak", method(p, p.K + 3));
  log_line("GT-2", method(p, p.K + 4));
  log_line("Scheffe", method(p, p.K + 5));
  log_line("T", method(p, p.K + 1));
}

}  // namespace

void mcadj_write_sim_tables(AdjInstance* in, void* manager) {
  if (in == nullptr || in->get_attribute == nullptr) return;
  const AdjSettings* s = nullptr;
  const AdjSimResults* sim = nullptr;
  attribute(in, ADJ_ATTR_SETTINGS, &s);
  attribute(in, ADJ_ATTR_SIM_RESULTS, &sim);
  if (s == nullptr || s->request == nullptr || sim == nullptr) return;
  auto* r = static_cast<AdjustmentRequest*>(s->request);
  attribute(in, ADJ_ATTR_EPS, &r->eps);
  attribute(in, ADJ_ATTR_ACC, &r->acc);
  attribute(in, ADJ_ATTR_SIDE, &r->side);
  attribute(in, ADJ_ATTR_KIND, &r->family);
  attribute(in, ADJ_ATTR_CONTROL_VARIATE, &r->control_variate);
  attribute(in, ADJ_ATTR_RESULTS, &r->result_count);
  attribute(in, ADJ_ATTR_EXACT, &r->exact);
  attribute(in, ADJ_ATTR_SAMPLES, &r->samples);
  attribute(in, ADJ_ATTR_CORRELATION, &r->correlation);

  Report p{r, s, sim, r->result_count, 0.0, 0.0, 0};
  p.z = normal_quantile(1.0 - r->eps / 2.0);
  p.h = p.z * std::sqrt(sim->variance);
  p.label = method_label(r->family, r->exact != 0, r->side);
  if (manager != nullptr) {
    write_details(p, manager);
    write_results(p, manager);
  } else if (s->text_mode) {
    write_log(p);
  }
}
