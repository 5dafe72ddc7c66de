// The Subsets table of a step-down adjustment: one row per subset that the
// step-down evaluated, with its step, the comparison tested at that step,
// its members (one flag column per comparison), its p-value and, when the
// extension gives them, the partition of the levels and the degrees of
// freedom.
#include <cstdio>
#include <cstring>
#include <vector>

#include "hostif/ext/vqadjsim.h"
#include "hostif/services/runtime_services.h"
#include "support/host/host_access.h"
#include "support/host/host_access_kernel.h"
#include "support/multcomp/adjustment_request.h"
#include "support/multcomp/mcadj_reports.h"
#include "support/multcomp/report_objects.h"
#include "support/host/host_access_output.h"

namespace {

constexpr char kWorkPoolName[] = "WORKPOOL";

struct SubsetCells {
  int32_t subset;      // Subset
  int32_t step;        // Step
  int32_t comparison;  // Comparison
  int32_t size;        // Size
  double p_eval;       // pEval
  int32_t df;          // DF
};

// The work pool of the table's cells; the step ends when there is none.
KernelPool* work_pool() {
  KernelPool* p = kernel_create_pool(kWorkPoolName);
  if (p == nullptr) host_step_exit(STEP_RC_NO_MEMORY, 0);
  return p;
}

void* work_cells(KernelPool* pool, size_t bytes) {
  void* b = pool->ops->allocate(pool, bytes == 0 ? 4 : bytes, KERNEL_POOL_ZERO);
  if (b == nullptr) {
    pool->ops->destroy(pool);
    host_step_exit(STEP_RC_NO_MEMORY, 0);
  }
  return b;
}

void declare_int(void* data, const char* name, const int32_t* cell) {
  mcreport::declare(data, {mcreport::type(COLUMN_INT), mcreport::name(name), prop_cell(cell)});
}

}  // namespace

void mcadj_write_subsets(AdjInstance* in, const AdjSettings* s) {
  if (in == nullptr || s == nullptr || in->get_attribute == nullptr) return;
  auto* r = static_cast<AdjustmentRequest*>(s->request);
  if (r == nullptr || r->output_manager == nullptr) return;
  const AdjSubsetList* list = nullptr;
  int32_t K = 0;
  in->get_attribute(in, ADJ_ATTR_SUBSETS, &list, 0);
  in->get_attribute(in, ADJ_ATTR_RESULTS, &K, 0);
  if (list == nullptr || K < 0) return;
  const int32_t N = s->levels > 0 ? s->levels : 0;
  void* manager = r->output_manager;

  KernelPool* pool = work_pool();
  auto* part = static_cast<int32_t*>(work_cells(pool, sizeof(int32_t) * static_cast<size_t>(N)));
  auto* cmp = static_cast<int32_t*>(work_cells(pool, sizeof(int32_t) * static_cast<size_t>(K)));
  auto* c = static_cast<SubsetCells*>(work_cells(pool, sizeof(SubsetCells)));

  // The partition columns need the extension's partitions (LOGICAL step-down
  // of all pairs); without them there is nothing to show.
  const bool partitions =
      s->adjustment == ADJ_CODE_FAMILY && s->family == ADJ_FAMILY_ALL_PAIRS && N > 0 && list->partition != nullptr;
  const bool df = s->adjustment == ADJ_CODE_SCHEFFE && list->df != nullptr;

  void* data = mcreport::create_data(manager, "Subsets", nullptr);
  declare_int(data, "Subset", &c->subset);
  declare_int(data, "Step", &c->step);
  declare_int(data, "Comparison", &c->comparison);
  declare_int(data, "Size", &c->size);
  char name[32], idx[16], first[32], last[32];
  std::snprintf(first, sizeof first, "Cmp%-d", 1);
  std::snprintf(last, sizeof last, "Cmp%-d", K);
  for (int32_t k = 1; k <= K; ++k) {
    std::snprintf(name, sizeof name, "Cmp%-d", k);
    std::snprintf(idx, sizeof idx, "%-d", k);
    std::vector<ObjectProperty> props = {
        mcreport::type(COLUMN_INT), mcreport::name(name),
        prop_cell(&cmp[k - 1]),     prop_string(PROP_TEMPLATE, host_text("Cmp", 3)),
        mcreport::dyn_name("idx"),  prop_string(PROP_VALUE, host_text(idx, static_cast<int32_t>(std::strlen(idx)))),
    };
    if (k == K) {
      props.push_back(mcreport::dyn_name("StartCmp"));
      props.push_back(prop_string(PROP_VALUE, host_text(first, static_cast<int32_t>(std::strlen(first)))));
      props.push_back(mcreport::dyn_name("EndCmp"));
      props.push_back(prop_string(PROP_VALUE, host_text(last, static_cast<int32_t>(std::strlen(last)))));
    }
    mcreport::declare(data, props);
  }
  if (list->p_eval != nullptr)
    mcreport::declare(data, {mcreport::type(COLUMN_DOUBLE), mcreport::name("pEval"), prop_cell(&c->p_eval)});
  if (partitions)
    for (int32_t l = 1; l <= N; ++l) {
      std::snprintf(name, sizeof name, "Part%-d", l);
      declare_int(data, name, &part[l - 1]);
    }
  if (df) declare_int(data, "DF", &c->df);
  void* handle = mcreport::bind(manager, data, "Anls.Fitmod.Subsets");

  for (int32_t i = 0; i < list->count; ++i) {
    const int32_t step = list->step != nullptr ? list->step[i] : 0;
    c->subset = i + 1;
    c->step = step + 1;
    c->comparison = list->step_comparison != nullptr ? list->step_comparison[step] + 1 : 0;
    c->size = 0;
    for (int32_t k = 0; k < K; ++k) {
      cmp[k] = list->flags != nullptr ? list->flags[static_cast<size_t>(i) * K + k] : 0;
      c->size += cmp[k] != 0 ? 1 : 0;
    }
    if (list->p_eval != nullptr) c->p_eval = mcreport::cell_value(list->p_eval[i]);
    if (partitions)
      for (int32_t l = 0; l < N; ++l) part[l] = list->partition[static_cast<size_t>(i) * N + l];
    if (df) c->df = list->df[i];
    mcreport::add_row(data);
  }
  mcreport::close_and_emit(manager, data, handle);
  pool->ops->free(pool, c);
  pool->ops->free(pool, cmp);
  pool->ops->free(pool, part);
  pool->ops->destroy(pool);
}
