// The procedure statement's options as they land in ProcState: defaults,
// range checks with their messages and step codes, the seeds, and the
// checked conversion into 32-bit fields.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "host/core/session.h"
#include "hostif/missing_value.h"
#include "tests/procedure/statements/options_world.h"

using namespace options_test;

namespace {

// Standard normal quantiles from published tables (Abramowitz & Stegun 26.2):
// z(0.975), z(0.95), z(0.995).
constexpr double kZ975 = 1.959963984540054;
// For two-sided limits the quantile is taken at 1 - alpha/2: ALPHA=0.1 needs z(0.95), and
// ALPHAQT=0.01 needs z(0.995).
constexpr double kZ95 = 1.6448536269514722;
constexpr double kZ995 = 2.5758293035489004;

// The bootstrap seed derived from an imputation seed, computed here from the
// generator's definition: s' = s * 397204094 mod (2^31 - 1), u = s'/(2^31 - 1),
// seed = floor(u * 1e9) + 1.
int32_t derived_boot_seed(int32_t s) {
  // The product is formed in 64 bits because it does not fit in 32. With a positive 32-bit seed it
  // stays below 2^31 * 2^29 = 2^60, so it cannot overflow before the remainder is taken.
  const int64_t m = 2147483647;
  int64_t next = (int64_t{s} * 397204094) % m;
  // For s = 1 the fraction is 397204094 / 2147483647 = 0.18496256982..., so the seed is 184962569
  // + 1 = 184962570. The fraction is always below 1 for a seed that is not negative, so the result
  // lies from 1 to 1000000000; adding 1 keeps it from being 0, which would count as no seed.
  return static_cast<int32_t>(std::floor(static_cast<double>(next) / static_cast<double>(m) * 1e9) + 1);
}

// Only the start of each message is matched. The same text is also used as an absent fragment for
// ALPHA=1, which must be accepted because the upper limit is inclusive.
const char* kAlphaMsg = "The ALPHA= value must be greater than 0 and at most 1";
const char* kAlphaQtMsg = "The ALPHAQT= value must be greater than 0 and at most 1";

// The first row fixes every default that the later rows rely on when they expect a bad value to be
// replaced. Bad ALPHA=, ALPHAQT= and MAXTIME= values only add a message and the step goes on with
// a fallback, so their rows use code 0 and check both the text and the stored value.
TEST(ProcedureOptions, DefaultsAndChecks) {
  run_cases({
      {"",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.method, 3);
         EXPECT_EQ(s.method_name, "EMICM");
         // The step counts follow from the method: EMICM has one step of each kind, EM has no ICM
         // step and ICM has no EM step. HYBRID is another spelling of EMICM.
         EXPECT_EQ(s.state.em_steps, 1);
         EXPECT_EQ(s.state.icm_steps, 1);
         EXPECT_EQ(s.state.conftype, 3);
         // Confidence type names are padded with blanks to eight characters, the length of
         // ASINSQRT, so the trailing blanks belong to the expected value. Method names are
         // compared without padding.
         EXPECT_EQ(s.conftype_name, "LOGLOG  ");
         EXPECT_EQ(s.state.alpha, 0.05);
         EXPECT_EQ(s.state.alphaqt, 0.05);
         EXPECT_NEAR(s.state.z_alpha, kZ975, 1e-14);
         EXPECT_NEAR(s.state.z_alphaqt, kZ975, 1e-14);
         EXPECT_EQ(s.state.max_iter, 500);
         EXPECT_EQ(s.state.tollike, 1e-10);
         EXPECT_EQ(s.state.singular, 1e-12);
         EXPECT_EQ(s.state.nimse, 1000);
         EXPECT_EQ(s.state.nimtest, 1000);
         EXPECT_EQ(s.state.nboot, 1000);
         EXPECT_TRUE(is_host_missing(s.state.maxtime));
         EXPECT_EQ(s.state.printing, 1);
         EXPECT_EQ(s.state.graphs_on, 1);
         EXPECT_EQ(s.state.plot_survival, 1);
         EXPECT_EQ(s.state.survival_layout, 1);
         EXPECT_EQ(s.state.missing, 0);
         EXPECT_EQ(s.state.boot, 0);
         EXPECT_EQ(s.state.imputation, 0);
         // The hazard and mc_request pointers are null while nothing asks for those analyses,
         // although the survival plot is already on by default.
         EXPECT_EQ(s.state.hazard, nullptr);
         EXPECT_EQ(s.state.mc_request, nullptr);
         // The step is given data=d; the stored name is in upper case and carries the WORK
         // library.
         EXPECT_EQ(s.input_name, "WORK.D");
         EXPECT_TRUE(s.rowstore);
       }},
      {"method=em",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.method, 1);
         EXPECT_EQ(s.method_name, "EM");
         // The length is that of the chosen name, 2 for EM, and must change together with
         // method_name.
         EXPECT_EQ(s.state.method_name_length, 2);
         EXPECT_EQ(s.state.em_steps, 1);
         EXPECT_EQ(s.state.icm_steps, 0);
       }},
      {"method=icm",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.method_name, "ICM");
         EXPECT_EQ(s.state.em_steps, 0);
         EXPECT_EQ(s.state.icm_steps, 1);
       }},
      {"method=hybrid", "", 0, {}, [](const InterpretedState& s) { EXPECT_EQ(s.method_name, "EMICM"); }},
      {"conftype=linear", "", 0, {}, [](const InterpretedState& s) { EXPECT_EQ(s.conftype_name, "LINEAR  "); }},
      {"conftype=asinsqrt", "", 0, {}, [](const InterpretedState& s) { EXPECT_EQ(s.conftype_name, "ASINSQRT"); }},
      {"conftype=log",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.conftype, 4);
         EXPECT_EQ(s.conftype_name, "LOG     ");
       }},
      {"conftype=logit", "", 0, {}, [](const InterpretedState& s) { EXPECT_EQ(s.conftype_name, "LOGIT   "); }},
      {"alpha=0", "", 0, {kAlphaMsg}, [](const InterpretedState& s) { EXPECT_EQ(s.state.alpha, 0.05); }},
      {"alpha=1.5", "", 0, {kAlphaMsg}, [](const InterpretedState& s) { EXPECT_EQ(s.state.alpha, 0.05); }},
      {"alpha=1",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.alpha, 1.0);
         // The quantile is computed, so it is compared within a tolerance, while alpha is stored
         // as read and compared exactly.
         EXPECT_NEAR(s.state.z_alpha, 0.0, 1e-15);  // z of 0.5 is 0
       },
       {kAlphaMsg}},
      {"alpha=0.1",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         // When ALPHAQT= is not given it takes the value of ALPHA=, here 0.1, and its quantile
         // moves with it. Only an ALPHAQT= that is given and rejected falls back to 0.05, as the
         // next row shows.
         EXPECT_EQ(s.state.alphaqt, 0.1);
         EXPECT_NEAR(s.state.z_alpha, kZ95, 1e-14);
         EXPECT_NEAR(s.state.z_alphaqt, kZ95, 1e-14);
       }},
      {"alpha=0.1 alphaqt=2",
       "",
       0,
       {kAlphaQtMsg},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.alpha, 0.1);
         EXPECT_EQ(s.state.alphaqt, 0.05);  // the fallback is 0.05, not ALPHA
       }},
      {"alphaqt=0.01", "", 0, {}, [](const InterpretedState& s) { EXPECT_NEAR(s.state.z_alphaqt, kZ995, 1e-13); }},
      {"maxtime=5", "", 0, {}, [](const InterpretedState& s) { EXPECT_EQ(s.state.maxtime, 5.0); }},
      // A MAXTIME= that is not above 0 warns and is dropped (the graphs take
      // its logarithm): it stays missing.
      {"maxtime=0",
       "",
       0,
       {"The MAXTIME= value must be greater than 0"},
       [](const InterpretedState& s) { EXPECT_TRUE(is_host_missing(s.state.maxtime)); }},
      {"maxiter=7 tollike=1e-6 singular=1e-8",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.max_iter, 7);
         EXPECT_EQ(s.state.tollike, 1e-6);
         EXPECT_EQ(s.state.singular, 1e-8);
       }},
      {"noprint notable missing ithistory showti nosummary",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         // The flags do not all point the same way: NOPRINT clears printing, which is 1 by
         // default, while NOTABLE and NOSUMMARY set a flag of their own to 1.
         EXPECT_EQ(s.state.printing, 0);
         EXPECT_EQ(s.state.notable, 1);
         EXPECT_EQ(s.state.missing, 1);
         EXPECT_EQ(s.state.ithistory, 1);
         EXPECT_EQ(s.state.showti, 1);
         EXPECT_EQ(s.state.nosummary, 1);
       }},
  });
}

// Checks where each seed comes from. A positive SEED= is used as given; otherwise the imputation
// seed is drawn and the bootstrap seed is derived from the imputation seed. Counts below 1 fall
// back to 1000 with a message, whereas values too large for their field end with 2000 and leave
// the field at its default.
TEST(ProcedureOptions, SeedsAndResamplingCounts) {
  const char* kImputeNote = "No positive SEED= is given for the imputation";
  const char* kBootNote = "No positive SEED= is given for the bootstrap";
  run_cases({
      // Without IMPUTATION no note; the bootstrap seed still follows the
      // (drawn) imputation seed.
      {"",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_GE(s.state.imputation_seed, 1);
         EXPECT_LE(s.state.imputation_seed, 1000000000);
         // The drawn seed differs between runs, so the test recomputes the bootstrap seed from
         // whatever was drawn instead of expecting a constant.
         EXPECT_EQ(s.state.boot_seed, derived_boot_seed(s.state.imputation_seed));
       },
       {kImputeNote, kBootNote}},
      {"imputation",
       "",
       0,
       {kImputeNote},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.imputation, 1);
         EXPECT_GE(s.state.imputation_seed, 1);
       }},
      {"imputation(seed=12345 nimse=20 nimtest=30) boot",
       "",
       0,
       {kBootNote},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.imputation_seed, 12345);
         EXPECT_EQ(s.state.nimse, 20);
         EXPECT_EQ(s.state.nimtest, 30);
         // Seed 12345 gives the fraction 0.3629244535..., so the bootstrap seed must be 362924454.
         // The note about the missing bootstrap seed appears because BOOT is requested without
         // SEED=.
         EXPECT_EQ(s.state.boot_seed, derived_boot_seed(12345));
       },
       {kImputeNote}},
      {"imputation(seed=1) boot(seed=77 nboot=50)",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.boot, 1);
         // A given bootstrap seed replaces the derived one: imputation seed 1 alone would lead to
         // 184962570, but 77 is stored unchanged. Neither note may appear, since both seeds are
         // positive.
         EXPECT_EQ(s.state.boot_seed, 77);
         EXPECT_EQ(s.state.nboot, 50);
       },
       {kBootNote, kImputeNote}},
      {"imputation(nimse=0 nimtest=0)",
       "",
       0,
       {"NIMSE= or NIMTEST= must be at least 1"},
       [](const InterpretedState& s) {
         // Both counts are invalid and each one falls back to 1000 on its own field, although the
         // message names the two options together.
         EXPECT_EQ(s.state.nimse, 1000);
         EXPECT_EQ(s.state.nimtest, 1000);
       }},
      {"boot(nboot=0)",
       "",
       0,
       {"The NBOOT= value must be at least 1"},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.nboot, 1000); }},
      {"boot(seed=0)",
       "",
       0,
       {kBootNote},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.boot_seed, derived_boot_seed(s.state.imputation_seed)); }},
      // The largest seed the extension's generator takes is accepted; one
      // above it would make every draw fail: refused.
      {"imputation(seed=2147483398)",
       "",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.imputation_seed, 2147483398); }},
      {"imputation(seed=2147483399)",
       "",
       2000,
       {"The SEED= value 2147483399 is too large for a seed"},
       [](const InterpretedState& s) { EXPECT_LE(s.state.imputation_seed, 1000000000); }},
      {"boot(seed=3000000000)",
       "",
       2000,
       {"too large for a seed"},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.boot_seed, derived_boot_seed(s.state.imputation_seed)); }},
      // Values beyond a 32-bit field are refused, never wrapped.
      {"maxiter=4294967797",
       "",
       2000,
       {"The value 4294967797 of the MAXITER= option is out of range"},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.max_iter, 500); }},
      {"boot(nboot=2147483648)",
       "",
       2000,
       {"of the NBOOT= option is out of range"},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.nboot, 1000); }},
      // The range a count is refused for names counts, not the 32-bit field.
      {"imputation(nimse=99999999999)",
       "",
       2000,
       {"of the NIMSE= option is out of range; it must be from 1 to 2147483647"},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.nimse, 1000); }},
      {"imputation(nimtest=2147483647)",
       "",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.nimtest, 2147483647); }},
  });
}

TEST(ProcedureOptions, ImputationSeedIsPublishedAsSysrandom) {
  OptionsWorld w;
  // The step must not request a hazard plot: with random subsamples the subsampling seed is
  // published later and would replace the imputation seed in SYSRANDOM.
  StepResult r = w.run("");
  ASSERT_NE(r.state, nullptr);
  const char* v = halvex::macro_get("SYSRANDOM");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::atof(v), r.state->state.imputation_seed);
}

TEST(ProcedureOptions, NoInputDataSet) {
  OptionsWorld w;
  // The whole step text is passed because run() always adds a DATA= option.
  StepResult r = w.run_text("proc censurv noprint; run;");
  EXPECT_EQ(r.code, 1008);
  EXPECT_TRUE(has(r.log, "There is no input data set.")) << r.log;
  // Without a data set the step ends with 1008 before the interpretation finishes, so there is no
  // state to look at.
  EXPECT_EQ(r.state, nullptr);
}

// Before the statements run, every byte of the step's state is zero: every
// member of every part is zero, null or false, and the statements set the
// defaults over that. A member initialiser that is not zero shows here.
TEST(ProcStateParts, EveryPartStartsZero) {
  alignas(ProcState) unsigned char block[sizeof(ProcState)];
  // The storage is filled with a nonzero pattern first, so a byte that construction leaves
  // untouched shows up as 0xA5. On memory that happened to be zero, such a byte would go
  // unnoticed. The object is then built in place, and value-initialisation has to clear it.
  std::memset(block, 0xA5, sizeof block);
  ::new (static_cast<void*>(block)) ProcState();
  size_t nonzero = 0;
  // The bytes are read through unsigned char, which may inspect any object's storage, so padding
  // between members is covered as well. Each nonzero byte adds one, and the count reported on
  // failure shows how much of the state is affected.
  for (unsigned char b : block) nonzero += b != 0;
  EXPECT_EQ(nonzero, 0u);
}

}  // namespace
