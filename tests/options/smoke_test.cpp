#include "tests/options/options_world.h"
using namespace options_test;
TEST(Smoke, Runs) {
  OptionsWorld w;
  auto r = w.run("noprint alpha=2 maxiter=99999999999", "time (l r); test g / diff;");
  std::cout << "code " << r.code << "\n" << r.log << "\n";
  ASSERT_NE(r.state, nullptr);
  std::cout << r.state->method_name << " " << r.state->state.alpha << "\n";
}
