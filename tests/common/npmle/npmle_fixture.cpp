// Helpers of the estimation tests (see npmle_fixture.h).
#include <cmath>
#include <fstream>
#include <sstream>

#include "public/estimation_defaults.h"
#include "host/core/extension_kernel_impl.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace halvex {
std::vector<std::pair<int, std::u16string>> journal_entries(Journal* journal);
}

namespace npmle_test {

ExtensionHandle* load(const char16_t* name) {
  ExtensionKernel* k = halvex::extension_kernel();
  size_t n = 0;
  while (name[n]) ++n;
  return k->ops->load_extension(k, name, n, 0);
}

Fit::Fit(const std::vector<Obs>& obs, void (*tune)(NpmleSettings*)) {
  vqextent(halvex::extension_kernel());
  store = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  RowTableDesc d{48, 48, 0, 0, nullptr};
  rows = store->create_table(store, &d);
  for (const Obs& o : obs) {
    auto* r = static_cast<ObservationRow*>(store->current_row(rows));
    *r = {o.t1, o.t2, double(o.stratum), double(o.group), o.weight, double(o.code)};
    store->append(rows, store->position(rows), store->position(rows));
  }
  store->finish(rows);
  NpmleSettings s{};
  s.use_defaults = 1;
  s.rows = rows;
  if (tune != nullptr) {
    // The documented defaults, then the test's changes.
    s = NpmleSettings{};
    s.bootstrap_resamples = NPMLE_DEFAULT_RESAMPLES;
    s.imputation_on = 1;
    s.imputations = NPMLE_DEFAULT_RESAMPLES;
    s.test_draws = NPMLE_DEFAULT_RESAMPLES;
    s.max_iterations = NPMLE_DEFAULT_MAX_ITERATIONS;
    s.tol_loglike = NPMLE_DEFAULT_TOL_LOGLIKE;
    s.singular_tol = NPMLE_DEFAULT_SINGULAR_TOL;
    s.fh_q = 1.0;
    s.use_em = 1;
    s.use_icm = 1;
    s.method = 1;
    s.cv_subsamples = NPMLE_DEFAULT_CV_SUBSAMPLES;
    s.rows = rows;
    s.seed = 12345;
    tune(&s);
  }
  ext = reinterpret_cast<NpmleExtension*>(vqnpmle(nullptr, nullptr));
  inst = ext->instance_create(&s);
  if (inst == nullptr) return;
  load_rc = inst->load_observations(inst);
  if (load_rc == 0) estimate_rc = inst->estimate(inst, inst->results);
}

Fit::~Fit() {
  if (inst) inst->destroy(inst);
  if (ext) ext->release_object_pool(ext);
  store->release_table(&rows);
  store->base.release(&store->base);
}

std::string Fit::journal() const {
  std::string out;
  for (auto& e : halvex::journal_entries(inst->journal)) {
    for (char16_t c : e.second) out += c < 128 ? char(c) : '?';
    out += '\n';
  }
  return out;
}

std::vector<Obs> grid_rows(int n, double weight, int repeat, int groups, int strata) {
  std::vector<Obs> out;
  Xorshift rng{88172645463325252ull};
  for (int i = 0; i < n; ++i) {
    const double a = std::round(rng.fraction() * 800) / 100, b = a + 0.5 + std::round(rng.fraction() * 100) / 100;
    Obs o = i % 20 == 0 ? exact(a) : i % 9 == 0 ? right(a) : i % 11 == 0 ? left(b) : interval(a, b);
    o.weight = weight;
    o.group = i % groups;
    o.stratum = (i / groups) % strata;
    for (int k = 0; k < repeat; ++k) out.push_back(o);
  }
  return out;
}

std::vector<Obs> cosmesis_obs(int treatment) {
  std::vector<Obs> out;
  for (const auto& r : read_cosmesis()) {
    if (treatment >= 0 && r.treatment != treatment) continue;
    int g = treatment >= 0 ? 0 : 0;
    if (r.upper < 0) out.push_back(right(r.lower, g));
    else if (r.lower == 0) out.push_back(left(r.upper, g));
    else out.push_back(interval(r.lower, r.upper, g));
  }
  return out;
}

}  // namespace npmle_test
