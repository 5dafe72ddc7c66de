// The tests' copy of the last interpreted state (see the header).
#include "tests/common/interpreted_state.h"

#include <memory>

#include "procedure/statements/statement_steps.h"

namespace {
std::unique_ptr<InterpretedState> g_last;

std::vector<int32_t> ints(const int32_t* p, int n) {
  return p && n > 0 ? std::vector<int32_t>(p, p + n) : std::vector<int32_t>{};
}

void keep_interpreted_state(const ProcState* s) {
  auto c = std::make_unique<InterpretedState>();
  c->state = *s;
  if (s->hazard) {
    c->has_hazard = true;
    c->hazard = *s->hazard;
    if (s->hazard->bandwidths)
      c->bandwidths.assign(s->hazard->bandwidths, s->hazard->bandwidths + s->hazard->bandwidth_count);
  }
  if (s->mc_request) {
    c->has_request = true;
    c->request = *s->mc_request;
    for (int i = 0; s->mc_request->control_levels && i < s->mc_request->control_count; ++i)
      c->control_levels.emplace_back(s->mc_request->control_levels[i].text, s->mc_request->control_levels[i].length);
  }
  c->by = ints(s->by_vars, s->n_by);
  c->cls = ints(s->class_vars, s->n_class);
  c->strata = ints(s->strata_vars, s->n_strata);
  c->test = ints(s->test_vars, s->n_test);
  c->freq = ints(s->freq_vars, s->n_freq);
  c->strata_class_pos = ints(s->strata_class_pos, s->n_strata);
  c->strata_design_pos = ints(s->strata_design_pos, s->n_strata);
  c->test_class_pos = ints(s->test_class_pos, s->n_test);
  c->test_design_pos = ints(s->test_design_pos, s->n_test);
  c->method_name.assign(s->method_name, static_cast<size_t>(s->method_name_length));
  c->weight_name.assign(s->weight_name, static_cast<size_t>(s->weight_name_length));
  c->conftype_name.assign(s->conftype_name, sizeof s->conftype_name);
  c->input_name.assign(s->input_name.text, static_cast<size_t>(s->input_name.length));
  for (int i = 0; i < 4; ++i)
    if (s->plot_names[i].text)
      c->plot_names[i].assign(s->plot_names[i].text, static_cast<size_t>(s->plot_names[i].length));
  c->outsurv_writer = s->outsurv_writer != nullptr;
  c->outscore_writer = s->outscore_writer != nullptr;
  c->rowstore = s->rowstore != nullptr;
  g_last = std::move(c);
}

}  // namespace

const InterpretedState* last_interpreted_state_for_tests() { return g_last.get(); }
void clear_interpreted_state_for_tests() {
  set_interpreted_state_observer(keep_interpreted_state);
  g_last.reset();
}
