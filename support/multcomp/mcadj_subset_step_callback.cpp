// The SubsetSim table: after a simulated step-down the extension calls back
// with its subsets; each row shows a subset's members, the statistic tested
// and the simulated estimates of its adjusted p-value.
#include <cstdio>
#include <cstring>
#include <vector>

#include "hostif/ext/vqadjsim.h"
#include "hostif/services/runtime_services.h"
#include "support/host/host_access.h"
#include "support/multcomp/adjustment_request.h"
#include "support/multcomp/mcadj_reports.h"
#include "support/multcomp/report_objects.h"
#include "support/host/host_access_output.h"
#include "hostif/missing_value.h"

namespace {

// The seven estimate columns in order, with the subset list's arrays.
struct EstimateColumn {
  const char* name;
  double* AdjSubsetList::*values;
};
constexpr EstimateColumn kEstimates[] = {
    {"tObs", &AdjSubsetList::t_obs},      {"Simple", &AdjSubsetList::simple}, {"AvgCV", &AdjSubsetList::avg_cv},
    {"AvgCV2", &AdjSubsetList::avg_cv2},  {"pBon", &AdjSubsetList::p_bon},    {"AdjP", &AdjSubsetList::adj_p},
    {"SEAdjP", &AdjSubsetList::se_adj_p},
};
constexpr int kEstimateCount = 7;

}  // namespace

int mcadj_subset_step_callback(AdjInstance* in) {
  if (in == nullptr || in->get_attribute == nullptr) return 1;
  const AdjSettings* s = nullptr;
  in->get_attribute(in, ADJ_ATTR_SETTINGS, &s, 0);
  if (s == nullptr || s->stepdown_report == 0) return 1;
  const AdjSubsetList* list = nullptr;
  int32_t K = 0;
  in->get_attribute(in, ADJ_ATTR_SUBSETS, &list, 0);
  in->get_attribute(in, ADJ_ATTR_RESULTS, &K, 0);
  auto* r = static_cast<AdjustmentRequest*>(s->request);
  void* manager = r != nullptr ? r->output_manager : nullptr;
  if (list == nullptr || manager == nullptr || K < 0) return 0;

  // Cells: Subset, Step, the K flags (integers), then the seven doubles.
  HostPool* pool = g_host->general_pool;
  const size_t ints = 2 + static_cast<size_t>(K);
  auto* icell = static_cast<int32_t*>(host_pool_alloc(pool, sizeof(int32_t) * ints, HOST_BLOCK_ZEROED));
  auto* dcell = static_cast<double*>(host_pool_alloc(pool, sizeof(double) * kEstimateCount, HOST_BLOCK_ZEROED));
  if (icell == nullptr || dcell == nullptr) host_step_exit(STEP_RC_NO_MEMORY, 0);

  void* data = mcreport::create_data(manager, "SubsetSim", nullptr);
  mcreport::declare(data, {mcreport::type(COLUMN_INT), mcreport::name("Subset"), prop_cell(&icell[0])});
  mcreport::declare(data, {mcreport::type(COLUMN_INT), mcreport::name("Step"), prop_cell(&icell[1])});
  char name[32], idx[16];
  for (int32_t k = 1; k <= K; ++k) {
    std::snprintf(name, sizeof name, "Cmp%-d", k);
    std::snprintf(idx, sizeof idx, "%-d", k);
    mcreport::declare(data, {mcreport::type(COLUMN_INT), mcreport::name(name), prop_cell(&icell[1 + k]),
                             prop_string(PROP_TEMPLATE, host_text("Cmp", 3)), mcreport::dyn_name("idx"),
                             prop_string(PROP_VALUE, host_text(idx, static_cast<int32_t>(std::strlen(idx))))});
  }
  for (int j = 0; j < kEstimateCount; ++j)
    mcreport::declare(data, {mcreport::type(COLUMN_DOUBLE), mcreport::name(kEstimates[j].name), prop_cell(&dcell[j])});
  void* handle = mcreport::bind(manager, data, "Anls.Fitmod.SubsetSim");

  for (int32_t i = 0; i < list->count; ++i) {
    icell[0] = i + 1;
    icell[1] = (list->step != nullptr ? list->step[i] : 0) + 1;
    for (int32_t k = 0; k < K; ++k)
      icell[2 + k] = list->flags != nullptr ? list->flags[static_cast<size_t>(i) * K + k] : 0;
    for (int j = 0; j < kEstimateCount; ++j) {
      const double* values = list->*kEstimates[j].values;
      dcell[j] = mcreport::cell_value(values != nullptr ? values[i] : ordinary_missing());
    }
    mcreport::add_row(data);
  }
  host_pool_free(pool, dcell);
  host_pool_free(pool, icell);
  mcreport::close_and_emit(manager, data, handle);
  return 0;
}
