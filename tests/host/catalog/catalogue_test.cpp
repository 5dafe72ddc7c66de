// The message catalogue files of the procedure's sets: every line is well
// formed, no number repeats within a set, and the messages that the module
// issues are there with the class their callers need and with arguments that
// are substituted in the order the callers pass them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/core/catalog.h"
#include "host/core/log.h"

namespace {

using halvex::LOG_ERROR;
using halvex::LOG_NOTE;
using halvex::LOG_PLAIN;
using halvex::LOG_WARNING;

const int kSets[] = {0, 172, 174, 183, 261, 325, 326};

std::string catalog_path(int set) {
  return std::string(CENSURV_SOURCE_DIR) + "/host/catalog/msgset_" + std::to_string(set) + ".txt";
}

// A line is "<number> <class> <text>" for a log message or "<number> <text>"
// for an output label; a text may refer only to {1}..{9}.
TEST(CatalogueFiles, EveryLineParsesAndNoNumberRepeats) {
  const std::regex line_form(R"(^([0-9]+) (?:([EWN]) )?(\S.*)$)");
  const std::regex bad_reference(R"(\{(?![1-9]\})[^}]*\})");
  const std::regex stray_class(R"(^[A-Z] )");  // one letter then a blank: a mistyped class
  for (int set : kSets) {
    SCOPED_TRACE("set " + std::to_string(set));
    std::ifstream in(catalog_path(set));
    ASSERT_TRUE(in) << catalog_path(set);
    std::set<unsigned long> seen;
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
      const std::string text = m[3];
      if (!m[2].matched) {
        EXPECT_FALSE(std::regex_search(text, stray_class)) << line;
      }
      EXPECT_FALSE(std::regex_search(text, bad_reference)) << line;
      EXPECT_TRUE(seen.insert(std::stoul(m[1])).second) << "repeated: " << line;
      ++entries;
    }
    EXPECT_GT(entries, 0);
  }
}

// Numbers issued by the module, per set; each must have a catalogued text.
struct IssuedNumbers {
  int set;
  std::vector<unsigned> numbers;
};

TEST(CatalogueFiles, EveryIssuedNumberHasAText) {
  const IssuedNumbers issued[] = {
      {326, {2,    164,  165,  258,  269,  270,  279,  299,  300,  420,  428,  429,  439,  440,  527,  529,
             3001, 3003, 3004, 3005, 3006, 3008, 3009, 3010, 3011, 3012, 3013, 3014, 3016, 3017, 3018, 3019,
             3020, 3031, 3117, 3118, 3119, 3130, 3134, 3158, 3159, 3172, 3173, 3174, 3176, 3177, 3179, 3183,
             3184, 3185, 3209, 3215, 3217, 3218, 3219, 3232, 3233, 3235, 3241, 3242, 3243, 3245, 3261}},
      {174, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
             31, 33, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70,
             71, 72, 73, 74, 75, 76, 77, 78, 79, 81, 82, 83, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98}},
      {172, {14, 394, 405, 443, 444}},
      {183, {59,  64,  146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160,
             161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 179, 189}},
      {261, {401}},
      {325, {1368}},
      {0, {24,   25,   37,   67,   135,  151,  152,  163,  219,  281,  282,  283,  284,  285,  286,  287,
           288,  289,  290,  291,  292,  293,  294,  323,  3000, 3101, 3102, 3104, 3105, 3106, 3107, 3108,
           3109, 3111, 3112, 3113, 3114, 3115, 3116, 3120, 3121, 3125, 3126, 3127, 3131, 3132, 3133, 3135,
           3136, 3137, 3138, 3139, 3140, 3141, 3151, 3152, 3153, 3154, 3155, 3156, 3157, 3161, 3162, 3163,
           3164, 3165, 3166, 3171, 3178, 3181, 3182, 3190, 3191, 3192, 3193, 3194, 3195, 3198, 3202, 3203,
           3204, 3206, 3211, 3212, 3213, 3214, 3216, 3220, 3234, 3237, 3239, 3251, 3252}},
  };
  for (const auto& s : issued)
    for (unsigned n : s.numbers) {
      const char* t = halvex::catalog_text(s.set, n);
      ASSERT_NE(t, nullptr) << "set " << s.set << " number " << n;
      EXPECT_NE(t[0], '\0') << "set " << s.set << " number " << n;
    }
}

// The class follows the caller: an error where the step ends or a status of
// 112 or more is raised, a warning where a value is replaced or ignored or the
// code is raised to 4 or 108, a note otherwise; output labels have no class.
struct ClassCase {
  int set;
  unsigned number;
  int expected;
  const char* why;
};

TEST(CatalogueClasses, FollowTheCallers) {
  const ClassCase cases[] = {
      {326, 2, LOG_ERROR, "no input data set, step ends with 1008"},
      {326, 3003, LOG_ERROR, "no TIME statement, 2000"},
      {326, 258, LOG_ERROR, "negative bandwidth, 3000"},
      {326, 420, LOG_ERROR, "grid points below 2, 2000"},
      {326, 3001, LOG_WARNING, "ALPHA= replaced by 0.05"},
      {326, 270, LOG_WARNING, "no positive bandwidth, 108"},
      {326, 3241, LOG_WARNING, "range end not positive, 108"},
      {326, 269, LOG_NOTE, "a bandwidth of 0 is a note"},
      {326, 3233, LOG_WARNING, "a test asked for that cannot be made raises the code to 4"},
      {326, 3014, LOG_PLAIN, "table label"},
      {174, 67, LOG_ERROR, "empty EFFECT variable list, 3000"},
      {174, 21, LOG_ERROR, "too many effects, 1012"},
      {174, 62, LOG_WARNING, "repeated knots dropped, status 4"},
      {174, 10, LOG_NOTE, "long effect name, no status"},
      {172, 14, LOG_WARNING, "formatted width warning"},
      {172, 405, LOG_ERROR, "matrix too large, 1012"},
      {172, 443, LOG_PLAIN, "factoid label"},
      {183, 174, LOG_NOTE, "simulation progress"},
      {183, 162, LOG_PLAIN, "method label"},
      {325, 1368, LOG_WARNING, "the reader's width warning"},
      {0, 3000, LOG_PLAIN, "output manager label"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(halvex::catalog_class(c.set, c.number), c.expected)
        << "set " << c.set << " number " << c.number << ": " << c.why;
}

// Arguments land where the callers put them: a name passed with its length
// is one text argument, and later arguments follow it in order.
struct FormatCase {
  int set;
  unsigned number;
  std::vector<HostMsgArg> args;
  const char* expected;
};

TEST(CatalogueTexts, ArgumentsAreSubstitutedInTheCallersOrder) {
  const FormatCase cases[] = {
      {174,
       24,
       {host_arg_text("Ax", 1), host_arg_text("MMEFF  ", 5)},
       "Variable A of multimember effect MMEFF is not a CLASS variable."},
      {174,
       81,
       {host_arg_int(3), host_arg_int(1), host_arg_text("E", 1)},
       "The last scale 1 of spline effect E is less than its first scale 3."},
      {174,
       62,
       {host_arg_text("spl"), host_arg_int(4)},
       "Knots of spline effect spl that repeat more than 4 times are kept 4 times."},
      {326, 420, {host_arg_text("NGRID=")}, "The value of the NGRID= option must be at least 2."},
      {326, 3215, {host_arg_int(998), host_arg_int(1000)}, "998 of 1000 bootstrap resamples succeeded."},
      {326, 164, {host_arg_double(95.0)}, "Lower 95% Confidence Limit"},
      {172,
       14,
       {host_arg_text("region"), host_arg_int(4)},
       "The format of variable region is wider than 4 characters; its formatted values are "
       "truncated to 4 characters."},
      {183,
       174,
       {host_arg_int(2000), host_arg_int(10000), host_arg_text("0:00:05"), host_arg_text("0:00:20")},
       "2000 of 10000 simulation samples done; elapsed time 0:00:05, estimated time "
       "remaining 0:00:20."},
      {0, 3000, {}, "The CENSURV Procedure"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(halvex::catalog_format(c.set, c.number, c.args.data(), int(c.args.size())), c.expected)
        << "set " << c.set << " number " << c.number;
}

}  // namespace
