// A small world for design tests: a test host, a CSV data set written to a
// temporary folder and opened through the host's data services, a procedure
// statement whose option entries 1 and 2 list the continuous and CLASS
// variables, and a LevelContext over the data set.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "design/access/level_context.h"
#include "design/levelize/levelize_design.h"
#include "host/data/data_services.h"
#include "hostif/statement.h"
#include "support/host/host_access.h"
#include "tests/common/test_host.h"

namespace design_test {

class DesignWorld {
 public:
  // `csv` is the data set's text; `meta` an optional sidecar.
  DesignWorld(const std::string& csv, const std::string& meta = "") {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("design_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "d.csv") << csv;
    if (!meta.empty()) std::ofstream(dir_ / "d.meta.json") << meta;
    std::string error;
    ds_ = halvex::data_set_open_input(("'" + (dir_ / "d.csv").string() + "'").c_str(), &error);
    EXPECT_NE(ds_, nullptr) << error;
    entries_.resize(5);
    head_.entries = entries_.data();
    head_.entry_count = 4;
    std::memcpy(head_.name, "CENSURV", 7);
    parse_.statements = &head_;
    saved_parse_ = g_host->step->procedure->parse_context;
    g_host->step->procedure->parse_context = &parse_;
    input_.data_set = ds_;
    input_.pool = g_host->general_pool;
    context_.input = &input_;
    context_.design = &design_;
  }
  ~DesignWorld() {
    g_host->step->procedure->parse_context = saved_parse_;
    std::string error;
    if (ds_) halvex::data_set_close(ds_, false, &error);
    for (HostDataSet* old : earlier_) halvex::data_set_close(old, false, &error);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The data of the next BY group: the step reads `csv` (the same columns)
  // with the same design and context, whose row layouts are built anew for
  // it. The earlier data set stays open until the end, as its readers may
  // still refer to it.
  void next_group(const std::string& csv) {
    const std::filesystem::path file = dir_ / ("group" + std::to_string(earlier_.size() + 2) + ".csv");
    std::ofstream(file) << csv;
    std::string error;
    HostDataSet* next = halvex::data_set_open_input(("'" + file.string() + "'").c_str(), &error);
    ASSERT_NE(next, nullptr) << error;
    earlier_.push_back(ds_);
    ds_ = next;
    input_.data_set = ds_;
    input_.formatted_reader = input_.raw_reader = nullptr;
    input_.formatted_row = input_.raw_row = nullptr;
  }

  // Variable number (from 1) of a column by name.
  int number(const char* name) {
    int n = 0;
    const auto* t = static_cast<const VariableServices*>(g_host->services[HOST_TABLE_VARIABLE]);
    EXPECT_EQ(t->find_variable(ds_, name, static_cast<int>(std::strlen(name)), &n, 0), 0) << name;
    return n;
  }
  HostVarInfo* info(const char* name) {
    HostVarInfo* i = nullptr;
    const auto* t = static_cast<const VariableServices*>(g_host->services[HOST_TABLE_VARIABLE]);
    t->var_info(ds_, number(name), &i);
    return i;
  }
  // Lists the CLASS variables (entry 2) and the continuous ones (entry 1).
  void list(std::vector<std::string> classes, std::vector<std::string> continuous = {}) {
    class_numbers_.clear();
    cont_numbers_.clear();
    for (auto& n : classes) class_numbers_.push_back(number(n.c_str()));
    for (auto& n : continuous) cont_numbers_.push_back(number(n.c_str()));
    entries_[2].count = static_cast<int32_t>(class_numbers_.size());
    entries_[2].items = class_numbers_.data();
    entries_[1].count = static_cast<int32_t>(cont_numbers_.size());
    entries_[1].items = cont_numbers_.data();
  }
  // Extra variables of the context (values returned with each observation).
  void extras(std::vector<std::string> names) {
    extra_.assign(names.size(), DesignVariable{});
    for (size_t k = 0; k < names.size(); ++k) extra_[k].info = info(names[k].c_str());
    context_.extra_count = static_cast<int32_t>(names.size());
    context_.extra_vars = extra_.data();
  }
  void frequency(const char* name) {
    freq_.info = info(name);
    context_.freq_var = &freq_;
  }

  // Reads every observation of the group: lookup flags and class levels.
  struct Row {
    int flags;
    std::vector<int32_t> levels;
    std::vector<double> extra;
    double freq;
  };
  std::vector<Row> read_all() {
    std::vector<Row> rows;
    host_ds_start_pass(ds_, HOST_PASS_REWIND);
    while (obs_read_next(&context_)) {
      Row r;
      r.extra.assign(context_.extra_count, 0.0);
      r.freq = -99;
      r.flags = lookup_observation_levels(&context_, r.extra.empty() ? nullptr : r.extra.data(), nullptr, &r.freq);
      r.levels.assign(context_.class_levels, context_.class_levels + design_.class_count);
      rows.push_back(r);
    }
    return rows;
  }
  // Level texts of CLASS variable i, trailing blanks removed.
  std::vector<std::string> levels(int i) {
    std::vector<std::string> out;
    const DesignVariable& v = design_.class_vars[i];
    for (int k = 0; k < v.level_count; ++k) {
      std::string s(v.levels[k], v.formatted_width);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      out.push_back(s);
    }
    return out;
  }

  HostDataSet* ds() { return ds_; }
  StatementNode* head() { return &head_; }
  ModelDesign& design() { return design_; }
  LevelContext& context() { return context_; }

 private:
  std::filesystem::path dir_;
  HostDataSet* ds_ = nullptr;
  std::vector<HostDataSet*> earlier_;  // data sets of earlier BY groups
  std::vector<OptionEntry> entries_;
  StatementNode head_{};
  ParseContext parse_{};
  ParseContext* saved_parse_ = nullptr;
  std::vector<int32_t> class_numbers_, cont_numbers_;
  std::vector<DesignVariable> extra_;
  DesignVariable freq_{};
  DesignInput input_{};
  ModelDesign design_{};
  LevelContext context_{};
};

// The survival procedure's binding of a data set with columns g, s, l, r
// and f: CLASS g and s, extras l and r (the time boundaries), frequency f.
inline void bind_survival_roles(DesignWorld& w) {
  w.list({"g", "s"});
  w.design().class_width_rule = -1;
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  w.extras({"l", "r"});
  w.frequency("f");
}

}  // namespace design_test
