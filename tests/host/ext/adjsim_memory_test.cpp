// The adjustment extension `vqadjsim` with more comparisons than memory
// holds: all pairs of 500 levels are 500 * 499 / 2 = 124,750 comparisons,
// whose covariance is 124,750^2 doubles = 124,500,500,000 bytes, that is
// 118,732.9 MiB (by hand). The adjustment is refused before that is
// allocated, with a warning that names DIFF=ALL and the figure; the step
// goes on with unadjusted p-values.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "host/core/extension_kernel_impl.h"
#include "hostif/ext/vqadjsim.h"
#include "hostif/memory_there_is.h"
#include "support/host/host_access.h"
#include "tests/common/test_host.h"

namespace halvex {
std::vector<std::pair<int, std::u16string>> journal_entries(Journal* journal);
}

namespace {

TEST(AdjSimMemory, AllPairsOfFiveHundredLevelsAreRefusedNamingDiffAllAndTheFigure) {
  constexpr int kLevels = 500;
  constexpr double kCovarianceBytes = 124750.0 * 124750.0 * 8.0;
  if (memory_there_is() >= kCovarianceBytes) GTEST_SKIP() << "this machine holds the covariance";
  censurv_test::TestHost host;
  auto* ext = reinterpret_cast<VqAdjSim*>(g_kernel->ops->load_extension(g_kernel, u"vqadjsim", 8, 0));
  ASSERT_NE(ext, nullptr);
  // Independent levels of variance 1 (packed lower triangle), scores 0.
  std::vector<double> V(static_cast<size_t>(kLevels) * (kLevels + 1) / 2, 0.0);
  for (int i = 0; i < kLevels; ++i) V[static_cast<size_t>(i) * (i + 1) / 2 + i] = 1.0;
  const std::vector<double> U(kLevels, 0.0);
  AdjSettings s{};
  s.one = 1;
  s.levels = kLevels;
  s.adjustment = ADJ_CODE_FAMILY;  // Tukey
  s.family = ADJ_FAMILY_ALL_PAIRS;
  s.covariance = V.data();
  s.scores = U.data();
  s.alpha = 0.05;
  s.acc = 0.005;
  s.eps = 0.01;
  s.timeinc = 30;
  s.missing = std::numeric_limits<double>::quiet_NaN();
  AdjInstance* in = ext->create_instance(ext, &s, 0);
  ASSERT_NE(in, nullptr);
  EXPECT_NE(in->prepare(in), 0u);
  int32_t severity = -1, results = -1;
  in->get_attribute(in, ADJ_ATTR_SEVERITY, &severity, 0);
  in->get_attribute(in, ADJ_ATTR_RESULTS, &results, 0);
  EXPECT_EQ(severity, SEV_WARNING);
  EXPECT_EQ(results, 0);
  std::string text;
  if (in->journal != nullptr)
    for (auto& e : halvex::journal_entries(in->journal))
      for (char16_t c : e.second) text += c < 128 ? char(c) : '?';
  EXPECT_NE(text.find("the covariance of the 124750 comparisons of DIFF=ALL needs 118733 MB of memory"),
            std::string::npos)
      << text;
  in->destroy(&in);
  ext->base.release(&ext->base);
}

}  // namespace
