// A procedure step built by hand for the driver tests: ProcState with the
// procedure's defaults, the output manager, a BY-group pool, a vqrowstore
// container of ObservationRows, and LevelRecords of one TEST variable.
#pragma once
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "design/records/model_design.h"
#include "public/estimation_defaults.h"
#include "public/npmle_api.h"
#include "host/output/output_inspect.h"
#include "host/output/output_system.h"
#include "hostif/ext/vqrowstore.h"
#include "hostif/services/variable_services.h"
#include "public/hazard_options.h"
#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "procedure/summaries/censor_cell.h"
#include "support/host/host_access.h"
#include "support/math/probability.h"
#include "tests/common/test_host.h"
#include "tests/common/cosmesis_data.h"

namespace driver_test {

// One observation in the layout that load() copies into a row. An exact time has t1 == t2, a
// right-censored one has t2 = DBL_MAX, and a left-censored one keeps its upper bound in t1 with t2
// = 0.
struct Obs {
  double t1, t2;  // as ObservationRow
  int group;
  int code;  // CensorCode
};

// The cosmesis data: right-censored when upper is empty, left-censored when
// lower is 0, else interval-censored; group 0 Rad, 1 RadChem.
inline std::vector<Obs> cosmesis(int only_group = -1) {
  std::vector<Obs> out;
  for (const censurv_test::CosmesisRow& r : censurv_test::read_cosmesis()) {
    int g = r.treatment;
    if (only_group >= 0 && g != only_group) continue;
    // A single selected group is renumbered to 0, because load() uses the group as an index into
    // cells and a Step(0) has just one cell.
    if (only_group >= 0) g = 0;
    // A negative upper stands for an empty one and is tested first, so a row with lower 0 and no
    // upper counts as right-censored. A row with lower 0 and upper 5 becomes {5, 0}.
    if (r.upper < 0) out.push_back({r.lower, DBL_MAX, g, CENSOR_RIGHT});
    else if (r.lower == 0) out.push_back({r.upper, 0, g, CENSOR_LEFT});
    else out.push_back({r.lower, r.upper, g, CENSOR_INTERVAL});
  }
  return out;
}

// Holds the storage that the raw pointers in s refer to, so a Step must stay in place while s is
// in use. A test constructs it, changes options in s, calls load() and then runs the driver;
// another load() starts the next BY group.
class Step {
 public:
  // Declared first, so it exists before the constructor body uses host services and outlives the
  // destructor body.
  censurv_test::TestHost host;
  ProcState s{};
  std::ostringstream listing;
  VqRowStore* store = nullptr;
  RowTable* rows = nullptr;
  // One TEST variable "treatment" (character, length 7) with two groups.
  HostVarInfo treatment{};
  HostVarInfo* test_info[1] = {&treatment};
  HostVarInfo time_l{}, time_r{};
  std::vector<LevelValue> group_values;
  std::vector<int32_t> var_types, var_lengths, level_indices;
  std::vector<std::string> labels;
  std::vector<LevelRecord> groups, strata;
  std::vector<CensorCell> cells;
  std::vector<int32_t> group_numbers, stratum_numbers;
  std::string names[2] = {"Rad", "RadChem"};

  explicit Step(int n_groups = 2) {
    halvex::output_system_begin(listing, nullptr);
    // The procedure's defaults.
    s.alpha = 0.05, s.tollike = 1e-13, s.singular = NPMLE_DEFAULT_SINGULAR_TOL, s.alphaqt = 0.05;
    // 0.975 is 1 - 0.05/2, giving about 1.96. It is a literal, not computed from s.alpha, so the
    // two have to be kept in agreement here.
    s.z_alpha = s.z_alphaqt = normal_quantile(0.975);
    s.max_iter = NPMLE_DEFAULT_MAX_ITERATIONS, s.method = METHOD_EMICM, s.em_steps = 1, s.icm_steps = 1;
    // The names are copied without a terminating null; the length field beside each one says how
    // much of it counts.
    std::memcpy(s.method_name, "EMICM", 5), s.method_name_length = 5;
    std::memcpy(s.weight_name, "SUN", 3), s.weight_name_length = 3;
    s.conftype = CONFTYPE_LOGLOG;
    std::memcpy(s.conftype_name, "LOGLOG  ", 8);
    s.printing = 1, s.graphs_on = 1, s.imputation = 1;
    s.nboot = s.nimse = s.nimtest = NPMLE_DEFAULT_RESAMPLES;
    s.cv_subsamples = HAZARD_DEFAULT_CV_SUBSAMPLES;
    // Fixed seeds keep the resampling repeatable from run to run.
    s.imputation_seed = 20231, s.boot_seed = 777, s.subsampling_seed = 99;
    s.fh_q = 1;
    open_output_manager(&s);
    s.group_pool = host_pool_create(8192, 8192, 4);
    // Variables.
    auto var = [](HostVarInfo* v, const char* name, uint8_t type, int length) {
      v->tag = HOST_RECORD_VAR_INFO;
      v->type = type;
      v->name_length = static_cast<int16_t>(std::strlen(name));
      std::memcpy(v->name, name, std::strlen(name));
      v->length = length;
    };
    var(&time_l, "lower", HOST_VAR_NUMERIC, 8);
    var(&time_r, "upper", HOST_VAR_NUMERIC, 8);
    var(&treatment, "treatment", HOST_VAR_CHARACTER, 7);
    s.time_left_info = &time_l, s.time_right_info = &time_r;
    set_groups(n_groups);
    store = reinterpret_cast<VqRowStore*>(g_kernel->ops->load_extension(g_kernel, u"vqrowstore", 10, 0));
  }
  ~Step() {
    release_estimation(&s);
    // The table is released through the store, so it has to go before the store does.
    if (rows) store->release_table(&rows);
    if (store) store->base.release(&store->base);
    if (s.group_pool) host_pool_destroy(s.group_pool);
    halvex::output_system_end();
  }

  // Groups of the TEST variable (0: no TEST variable, one group).
  void set_groups(int n) {
    // With n = 0 one record is still built, but n_test is 0 and test_info is null, so all the data
    // form a single group.
    int records = n > 0 ? n : 1;
    s.n_test = static_cast<int16_t>(n > 0 ? 1 : 0);
    s.test_info = n > 0 ? test_info : nullptr;
    // Every vector gets its final size before the loop takes element addresses; resizing one later
    // would leave the records pointing at freed memory.
    group_values.assign(records, LevelValue{});
    var_types.assign(records, HOST_VAR_CHARACTER);
    var_lengths.assign(records, 7);
    level_indices.assign(records, 0);
    labels.assign(records, "");
    groups.assign(records, LevelRecord{});
    for (int g = 0; g < records; ++g) {
      // Names repeat after two groups, so group 2 would be called "Rad" again.
      group_values[g].text = names[g % 2].c_str();
      group_values[g].length = static_cast<int32_t>(names[g % 2].size());
      level_indices[g] = g;
      labels[g] = "treatment=" + names[g % 2];
      LevelRecord& r = groups[g];
      r.level = static_cast<uint32_t>(g);
      r.level_indices = &level_indices[g];
      r.level_values = &group_values[g];
      r.var_types = &var_types[g];
      r.var_lengths = &var_lengths[g];
      // The three text fields share one buffer, for example "treatment=Rad" with length 13. The
      // label must be complete before its address is taken, since assigning to it again could move
      // the text.
      r.label = labels[g].data();
      r.label_length = static_cast<int32_t>(labels[g].size());
      r.label_body = labels[g].data();
      r.label_body_length = r.label_length;
      r.values_text = labels[g].data();
      r.values_text_length = r.label_length;
    }
    strata.assign(1, LevelRecord{});
    s.group_levels = groups.data();
    s.strata_levels = strata.data();
    s.n_groups = records;
    s.n_strata_levels = 1;
    group_numbers.resize(records);
    for (int g = 0; g < records; ++g) group_numbers[g] = g;
    // The single stratum is numbered from 1, whereas the group numbers start at 0.
    stratum_numbers = {1};
    s.group_numbers = group_numbers.data();
    s.stratum_numbers = stratum_numbers.data();
  }

  // A fresh row container of the observations, with the reader's counts.
  void load(const std::vector<Obs>& obs) {
    if (rows) store->release_table(&rows);
    // 48 bytes hold six 8-byte values, matching the six that are assigned to each ObservationRow
    // below.
    RowTableDesc d{48, 48, 0, 0, nullptr};
    rows = store->create_table(store, &d);
    // Sized from n_groups, so set_groups() must come before load(), and each o.group must lie in 0
    // to n_groups - 1.
    cells.assign(static_cast<size_t>(s.n_groups), CensorCell{});
    // Reset here because the loop only increments; otherwise a second BY group would add to the
    // counts of the first.
    s.n_exact = s.n_left = s.n_interval = s.n_right = 0;
    for (const Obs& o : obs) {
      auto* r = static_cast<ObservationRow*>(store->current_row(rows));
      *r = {o.t1, o.t2, 0, double(o.group), 1, double(o.code)};
      // The row is filled in place through current_row() and only then appended, so the assignment
      // above has to come first.
      store->append(rows, store->position(rows), store->position(rows));
      CensorCell& c = cells[static_cast<size_t>(o.group)];
      ++c.total;
      // Each code is counted twice, in its group's cell and in the step totals, which keeps the
      // step totals equal to the sums over the cells.
      if (o.code == CENSOR_EXACT) ++c.exact, ++s.n_exact;
      if (o.code == CENSOR_LEFT) ++c.left, ++s.n_left;
      if (o.code == CENSOR_INTERVAL) ++c.interval, ++s.n_interval;
      if (o.code == CENSOR_RIGHT) ++c.right, ++s.n_right;
    }
    store->finish(rows);
    s.row_container = rows;
    s.censor_cells = cells.data();
    // All three equal the number of observations, as each row is written with weight 1. A test
    // that imitates unusable input overrides obs_read after this call.
    s.obs_read = s.rows_written = s.total_weight = static_cast<int32_t>(obs.size());
  }

  // Returns copies of the matching tables in inspection order, or an empty vector if there are
  // none. Keep the result in a variable while using pointers obtained from column().
  std::vector<halvex::InspectedTable> tables(const std::string& name) const {
    std::vector<halvex::InspectedTable> out;
    for (auto& t : halvex::output_inspect_tables())
      if (t.name == name) out.push_back(t);
    return out;
  }
};

}  // namespace driver_test
