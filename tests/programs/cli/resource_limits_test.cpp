// One small step (estimate, imputation and bootstrap standard errors, a
// test of equal survival, an output data set, 32 threads asked for) run by
// the real `halvex` under limits on its address space, as `ulimit -v` sets
// them, from where the program cannot even start to where nothing is short,
// and with fewer threads than asked for: every run ends with an exit status
// and, when it fails, an ERROR line that says why; never with a signal. A
// run that succeeds prints what the run without limits prints, bit for bit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/halvex_run.h"
#include "tests/common/test_folder.h"

namespace fs = std::filesystem;

namespace {

// 2,000 interval-censored rows in two groups on a grid of 0.5: every 20th
// exact, every 9th right-censored.
std::string sample_csv() {
  std::ostringstream out;
  out << "lower,upper,g\n";
  for (int i = 0; i < 2000; ++i) {
    const double lower = 0.5 * ((i * 37) % 20);
    const char* g = i % 2 != 0 ? "B" : "A";
    if (i % 20 == 0) out << lower + 0.25 << "," << lower + 0.25 << "," << g << "\n";
    else if (i % 9 == 0) out << lower << ",," << g << "\n";
    else out << lower << "," << lower + 0.5 + 0.5 * ((i * 11) % 4) << "," << g << "\n";
  }
  return out.str();
}

const char* kProgram =
    "options cpucount=32;\n"
    "proc censurv data=d impute(nimse=20 seed=17) bootstrap(seed=3 nboot=60) outsurv=os;\n"
    "  time (lower, upper);\n"
    "  test g;\n"
    "run;\n";

struct Outcome {
  bool signalled = false;
  int signal = 0;
  int status = -1;
  std::string log, listing, outsurv;
};

// Runs the program in `dir` with the address space limited to `limit_kb`
// (0: no limit) and the environment variable `env` (NAME=value, or empty).
Outcome run_limited(const fs::path& dir, long limit_kb, const std::string& env = "") {
  fs::remove(dir / "os.csv");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int out = open("listing.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
    if (!env.empty()) putenv(const_cast<char*>(env.c_str()));
    if (limit_kb > 0) {
      const rlimit r{static_cast<rlim_t>(limit_kb) * 1024, static_cast<rlim_t>(limit_kb) * 1024};
      if (setrlimit(RLIMIT_AS, &r) != 0) _exit(122);
    }
    const std::string bin = censurv_test::halvex_binary();
    execl(bin.c_str(), bin.c_str(), "p.hx", static_cast<char*>(nullptr));
    _exit(123);
  }
  Outcome o;
  int ws = 0;
  if (pid < 0 || waitpid(pid, &ws, 0) != pid) return o;
  o.signalled = WIFSIGNALED(ws);
  o.signal = o.signalled ? WTERMSIG(ws) : 0;
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  o.log = censurv_test::read_file((dir / "log.txt").string());
  o.listing = censurv_test::read_file((dir / "listing.txt").string());
  o.outsurv = censurv_test::read_file((dir / "os.csv").string());
  return o;
}

bool has_error_line(const std::string& log) {
  return log.rfind("ERROR", 0) == 0 || log.find("\nERROR") != std::string::npos;
}

class ResourceLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = censurv_test::fresh_test_folder("censurv_limits");
    std::ofstream(dir_ / "d.csv") << sample_csv();
    std::ofstream(dir_ / "p.hx") << kProgram;
    reference_ = run_limited(dir_, 0);
    ASSERT_EQ(reference_.status, 0) << reference_.log;
    ASSERT_FALSE(reference_.outsurv.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  Outcome reference_;
};

TEST_F(ResourceLimits, EveryAddressSpaceLimitEndsInAStatusAndAMessageNeverASignal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime reserves terabytes of address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's runtime reserves terabytes of address space";
#endif
#endif
  // From below what the loader needs (it says so itself) through what
  // leaves the step short of memory for its work, to room for some threads.
  int succeeded = 0, failed = 0;
  for (long kb : {4096L, 7168L, 8192L, 10240L, 12288L, 16384L, 24576L, 49152L, 98304L, 196608L, 393216L, 1048576L}) {
    SCOPED_TRACE(kb);
    const Outcome o = run_limited(dir_, kb);
    ASSERT_FALSE(o.signalled) << "signal " << o.signal << "\n" << o.log;
    ASSERT_GE(o.status, 0);
    if (o.status == 0) {
      ++succeeded;
      EXPECT_FALSE(has_error_line(o.log)) << o.log;
      EXPECT_EQ(o.listing, reference_.listing);
      EXPECT_EQ(o.outsurv, reference_.outsurv);
      // Threads were asked for that the limit leaves no room for.
      EXPECT_NE(o.log.find("threads that CPUCOUNT= asks for"), std::string::npos) << o.log;
    } else {
      // The step's ERROR line (2), or the system loader's own message when
      // the program cannot start at all (127).
      ++failed;
      if (o.status == 127) {
        EXPECT_NE(o.log.find("error while loading shared libraries"), std::string::npos) << o.log;
        continue;
      }
      // Too little room to map an extension the step loads is the
      // procedure's note of it and code 9999.
      EXPECT_EQ(o.status, 2) << o.log;
      EXPECT_TRUE(o.log.find("ERROR: Insufficient memory") != std::string::npos ||
                  o.log.find("ERROR: cannot load the procedure module") != std::string::npos ||
                  o.log.find("NOTE: Problem loading vq-extension") != std::string::npos)
          << o.log;
      EXPECT_EQ(o.log.find("Internal error"), std::string::npos) << o.log;
      EXPECT_EQ(o.log.find("bad_alloc"), std::string::npos) << o.log;
    }
  }
  // The table spans both kinds of run.
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(failed, 0);
}

TEST_F(ResourceLimits, ThreadsTheSystemRefusesLeaveTheSameResultsAndANote) {
  // The row store's stand-in for a system that starts no more threads (a
  // limit on processes, which does not bind the root user).
  struct Case {
    const char* env;
    const char* note;
  };
  for (const Case& c : {Case{"VQROWSTORE_TEST_THREAD_LIMIT=0", "NOTE: The estimation runs on 1 of the 32 threads"},
                        Case{"VQROWSTORE_TEST_THREAD_LIMIT=5", "NOTE: The estimation runs on 6 of the 32 threads"}}) {
    SCOPED_TRACE(c.env);
    const Outcome o = run_limited(dir_, 0, c.env);
    ASSERT_FALSE(o.signalled) << o.log;
    EXPECT_EQ(o.status, 0) << o.log;
    EXPECT_EQ(o.listing, reference_.listing);
    EXPECT_EQ(o.outsurv, reference_.outsurv);
    EXPECT_NE(o.log.find(c.note), std::string::npos) << o.log;
  }
}

}  // namespace
