// libFuzzer target: a whole CENSURV step on generated data. The input bytes
// choose a data set (rows of interval ends with missing values, zeros,
// denormals and the largest finite numbers, strata, TEST groups, FREQ
// values and BY values) and the step's statements and options; the step then
// runs through the host as a program does: the reader, the estimate, the
// tests, the tables, the graphs and the output data sets. Any input must end
// with an exit status of 0, 1 or 2 and no crash, overrun or leak.
//
// With STEP_FUZZ_DUMP=<folder> in the environment each input's program and
// data set are also written there (case.hx, d.csv), which is how a crash
// becomes a readable regression case under tests/data/fuzz/step.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "host/core/program.h"
#include "host/core/session.h"

namespace {

namespace fs = std::filesystem;

// One field of a numeric column.
std::string number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 19)) {
    case 0:
      return "";
    case 1:
      return ".";
    case 2:
      return "1.7976931348623157e308";
    case 3:
      return "-1.7976931348623157e308";
    case 4:
      return "4.9406564584124654e-324";
    case 5:
      return "0";
    case 6:
      return "-0";
    case 7:
      return "1e-300";
    case 8:
      return "1e300";
    case 9:
      return "2.2250738585072014e-308";
    case 10:
      return "1.7976931348623155e308";
    case 11: {
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", in.ConsumeFloatingPoint<double>());
      return text;
    }
    case 12:
      return std::to_string(in.ConsumeIntegralInRange<int>(-3, 3)) + ".5";
    case 13:
      return "-" + std::to_string(in.ConsumeIntegralInRange<int>(1, 9));
    case 14:
      return "1e15";
    default:
      return std::to_string(in.ConsumeIntegralInRange<int>(0, 12));
  }
}

// A FREQ value: counts, fractions, zero, negatives, missing and totals that
// no 32-bit count holds. Totals that are held stay small: the imputation
// standard errors (on by default) keep a draw per unit, so a total of 1e9
// would ask for gigabytes as it should, which is not what is fuzzed here.
std::string frequency(FuzzedDataProvider& in) {
  static const char* const kValues[] = {"1", "2", "3", "0", "0.4", "2.7", "-1", ".", "", "150", "3e9", "1e12", "1e300"};
  const int k = in.ConsumeIntegralInRange<int>(0, 12);
  return k < 6 && in.ConsumeBool() ? std::to_string(in.ConsumeIntegralInRange<int>(1, 20)) : kValues[k];
}

// A level of a grouping column: a few numbers or texts, or missing.
std::string level(FuzzedDataProvider& in, bool text) {
  const int k = in.ConsumeIntegralInRange<int>(0, 4);
  if (k == 4) return text ? "" : ".";
  return text ? std::string(1, static_cast<char>('a' + k)) : std::to_string(k);
}

struct StepCase {
  std::string program;
  std::string csv;
};

StepCase make_case(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  StepCase c;
  // The program's options and statements first, so that a short input still
  // varies them.
  const bool strata = in.ConsumeBool(), test = in.ConsumeBool(), freq = in.ConsumeBool();
  const bool by = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  const bool text_levels = in.ConsumeBool();
  const int threads = in.ConsumeIntegralInRange<int>(1, 3);
  static const char* const kMethods[] = {"em", "icm", "emicm"};
  static const char* const kPlots[] = {"none", "survival", "(survival logsurv loglogs)", "h(bw=1)", "none"};
  static const char* const kTests[] = {"",
                                       " / weight=fay",
                                       " / weight=fleming(1, 0.5)",
                                       " / trend",
                                       " / diff adjust=bon",
                                       " / outscore=sc",
                                       " / weight=finkelstein nodetail"};
  std::string proc =
      "proc censurv data=d outsurv=o method=" + std::string(kMethods[in.ConsumeIntegralInRange<int>(0, 2)]);
  proc += " plots=" + std::string(kPlots[in.ConsumeIntegralInRange<int>(0, 4)]);
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      proc += " imputation(nimse=5 seed=3)";
      break;
    case 1:
      proc += " bootstrap(nboot=5 seed=7)";
      break;
    case 2:
      proc += " maxiter=3";
      break;
    case 3:
      proc += " conftype=logit alpha=0.1";
      break;
    default:
      break;
  }
  c.program =
      "options " + std::string(threads > 1 ? "threads" : "nothreads") + " cpucount=" + std::to_string(threads) + ";\n";
  c.program += proc + ";\n";
  c.program += in.ConsumeIntegralInRange<int>(0, 7) == 0 ? "  time (r l);\n" : "  time (l r);\n";
  if (strata) c.program += "  strata s;\n";
  if (test) c.program += "  test g" + std::string(kTests[in.ConsumeIntegralInRange<int>(0, 6)]) + ";\n";
  if (freq) c.program += "  freq f;\n";
  if (by) c.program += "  by b;\n";
  c.program += "run;\n";

  // The data: BY values mostly ascending, so that most BY runs get past the
  // order check.
  c.csv = "l,r,s,g,f,b\n";
  const int rows = in.ConsumeIntegralInRange<int>(0, 40);
  int b = 0;
  for (int i = 0; i < rows && in.remaining_bytes() > 0; ++i) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) b += in.ConsumeIntegralInRange<int>(-1, 2);
    c.csv += number(in) + "," + number(in) + "," + level(in, text_levels) + "," + level(in, false) + "," +
             frequency(in) + "," + std::to_string(b) + "\n";
  }
  return c;
}

struct Setup {
  fs::path dir;
  const char* dump;
  Setup() {
    halvex::log_set_stderr(false);
    halvex::log_set_capture(false);
    // The listing is not what is tested.
    if (std::FILE* null = std::freopen("/dev/null", "w", stdout)) (void)null;
    dir = fs::temp_directory_path() / ("step_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    dump = std::getenv("STEP_FUZZ_DUMP");
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

// libFuzzer's entry point (libFuzzer has no header that declares it).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  const StepCase c = make_case(data, size);
  if (setup.dump != nullptr) {
    std::ofstream(fs::path(setup.dump) / "case.hx") << c.program;
    std::ofstream(fs::path(setup.dump) / "d.csv") << c.csv;
  }
  std::ofstream(setup.dir / "d.csv") << c.csv;
  halvex::options_reset_defaults();
  halvex::RunOptions options;
  options.program_path = (setup.dir / "case.hx").string();
  options.work_dir = setup.dir.string();
  const int status = halvex::run_program(c.program, options);
  if (status < 0 || status > 2) __builtin_trap();
  return 0;
}
