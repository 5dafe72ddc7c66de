#include <gtest/gtest.h>
#include <chrono>
#include "tests/parser/parser_harness.h"
TEST(Probe, Times) {
  const char* texts[] = {"proc censurv ;", "proc censurv ;;", "proc censurv ; )", "proc censurv ; ((", "proc censurv ; ==",
      "proc censurv ;;; ))) ((( ==== ;"};
  for (const char* t : texts) {
    printf("start %s\n", t); fflush(stdout);
    auto a = std::chrono::steady_clock::now();
    parser_test::ParsedStep step(t);
    auto b = std::chrono::steady_clock::now();
    printf("%6ld ms  %s\n%s", (long)std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count(), t, step.log().c_str());
    fflush(stdout);
  }
}
