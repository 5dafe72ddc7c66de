// A small world for reader tests: a test host, a CSV data set (with an
// optional sidecar and BY variables) opened through the host's data
// services, the procedure and TIME statement nodes, and a ProcState filled
// as the statement interpretation would fill it. run() reads every BY group
// and keeps what the reader produced.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "design/access/level_context.h"
#include "public/npmle_api.h"
#include "host/core/extension_kernel_impl.h"
#include "host/core/session.h"
#include "host/data/data_services.h"
#include "host/parser/parser_internal.h"
#include "hostif/ext/vqrowstore.h"
#include "hostif/statement.h"
#include "procedure/proc_state.h"
#include "procedure/summaries/censor_cell.h"
#include "procedure/step_routines.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"
#include "tests/common/test_host.h"

namespace reader_test {

// What one BY group produced, copied out before the group's pool goes.
struct Record {
  // -1 marks a stratum with no used observation, so the numbers can have gaps against the record's
  // index: 1, -1, -1, 2 and so on.
  int32_t number;                   // stratum number (strata) or group number (groups)
  std::string label, body, values;  // label, label body, values text
  int32_t prefix_length;
  std::vector<int32_t> levels, types, lengths;
  std::vector<LevelValue> values_raw;
};
struct Group {
  // Rows stay in the order in which the row store returns them; an observation the reader did not
  // use has no row, so rows can be fewer than read.
  std::vector<ObservationRow> rows;
  int32_t exact, left, interval, right, rows_written, read, total_weight;
  int32_t strata, groups;
  // Holds strata x groups cells; without a STRATA or TEST variable that side still counts as 1, so
  // two TEST groups alone give two cells.
  std::vector<CensorCell> cells;
  std::vector<Record> strata_records, group_records;
};

// A TestHost must exist before a world is made and outlive it, since both constructor and
// destructor go through g_host. Call the setup methods first, then run(). The statement nodes and
// the ProcState hold plain pointers into this object's own members, so it must stay at one
// address; the unique_ptr members and the declared destructor rule out copying and moving.
class ReaderWorld {
 public:
  explicit ReaderWorld(const std::string& csv, const std::string& meta = "") {
    // The process id separates test programs running at the same time, the serial number separates
    // several worlds within one program.
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("reader_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the data set is opened below.
    std::ofstream(dir_ / "d.csv") << csv;
    if (!meta.empty()) std::ofstream(dir_ / "d.meta.json") << meta;
    std::string error;
    ds_ = halvex::data_set_open_input(("'" + (dir_ / "d.csv").string() + "'").c_str(), &error);
    EXPECT_NE(ds_, nullptr) << error;
    // Entries are addressed from 1, so the vector has one element more than entry_count and
    // element 0 is unused. It must not be resized later, because proc_.entries points at its
    // storage.
    proc_entries_.resize(74);
    proc_.entries = proc_entries_.data();
    proc_.entry_count = 73;
    std::memcpy(proc_.name, "CENSURV", 7);
    time_entries_.resize(22);
    time_.entries = time_entries_.data();
    time_.entry_count = 21;
    std::memcpy(time_.name, "TIME", 4);
    proc_.next = &time_;
    parse_.statements = &proc_;
    // The step's own parse context is kept and put back by the destructor; otherwise the host
    // would be left with a pointer to the dead parse_.
    saved_parse_ = g_host->step->procedure->parse_context;
    g_host->step->procedure->parse_context = &parse_;
    state_ = std::make_unique<ProcState>();
    state_->input = ds_;
    state_->proc_statement = &proc_;
    state_->time_statement = &time_;
    ExtensionKernel* k = halvex::extension_kernel();
    // 10 is the length of the name in UTF-16 units.
    state_->rowstore = k->ops->load_extension(k, u"vqrowstore", 10, 0);
    EXPECT_NE(state_->rowstore, nullptr);
  }
  ~ReaderWorld() {
    // A group that ended the step keeps its rows and pool.
    release_row_container(state_.get());
    // The pool is still set here when run() was left by an exception; after a normal pass it is
    // null.
    if (state_->group_pool) host_pool_destroy(state_->group_pool);
    // The row store goes after the row container, whose rows were released through the same state
    // above.
    if (state_->rowstore) state_->rowstore->release(state_->rowstore);
    g_host->step->procedure->parse_context = saved_parse_;
    std::string error;
    if (ds_) halvex::data_set_close(ds_, false, &error);
    std::error_code ec;
    // The error_code overload reports a failed removal through ec, so no filesystem error is
    // thrown out of the destructor.
    std::filesystem::remove_all(dir_, ec);
  }

  int number(const std::string& name) {
    int n = 0;
    // A nonfatal check: an unknown name fails the test with that name in the message, but the
    // caller goes on with whatever n holds.
    EXPECT_EQ(host_find_variable(ds_, name.c_str(), static_cast<int>(name.size()), &n, 0), 0) << name;
    return n;
  }
  void time(const std::string& left, const std::string& right) {
    time_vars_[0] = number(left);
    time_vars_[1] = number(right);
    for (int e = 1; e <= 2; ++e) {
      // Entry 1 is the left time and entry 2 the right one; items points into time_vars_, which
      // lives as long as the world.
      time_entries_[e].given = 1;
      time_entries_[e].count = 1;
      time_entries_[e].items = &time_vars_[e - 1];
    }
  }
  // TEST and STRATA variables, outside the CLASS list: TEST first in the design's table.
  void grouping(const std::vector<std::string>& strata, const std::vector<std::string>& test = {}) {
    // Meant for one call per world: the vectors are appended to, while the counts below come from
    // this call's arguments alone.
    for (auto& n : test) test_vars_.push_back(number(n));
    for (auto& n : strata) strata_vars_.push_back(number(n));
    // Design positions run on from TEST to STRATA: grouping({"x", "y"}, {"g"}) gives g position 0,
    // x position 1 and y position 2.
    int running = 0;
    for (size_t i = 0; i < test.size(); ++i) {
      // -1 stands for a variable that is not in the CLASS list.
      test_class_.push_back(-1);
      test_pos_.push_back(running++);
    }
    for (size_t i = 0; i < strata.size(); ++i) {
      strata_class_.push_back(-1);
      strata_pos_.push_back(running++);
    }
    state_->n_test = static_cast<int16_t>(test.size());
    state_->n_strata = static_cast<int16_t>(strata.size());
    // The addresses are taken after the last push_back, since growing a vector may move its
    // elements.
    state_->test_vars = test_vars_.data();
    state_->strata_vars = strata_vars_.data();
    state_->test_class_pos = test_class_.data();
    state_->test_design_pos = test_pos_.data();
    state_->strata_class_pos = strata_class_.data();
    state_->strata_design_pos = strata_pos_.data();
    state_->test_not_class = static_cast<int32_t>(test.size());
    state_->strata_not_class = static_cast<int32_t>(strata.size());
  }
  void frequency(const std::string& name) {
    freq_var_ = number(name);
    state_->n_freq = 1;
    state_->freq_vars = &freq_var_;
  }
  void by(const std::vector<std::string>& names) {
    std::string error;
    // ASSERT leaves by() only; the test itself continues after the failure.
    ASSERT_EQ(halvex::data_set_set_by_names(ds_, names, std::vector<bool>(names.size(), false), false, &error), 0)
        << error;
  }
  void missing() { state_->missing = 1; }
  // A list of i32 codes in entry k of the procedure statement.
  void codes(int k, std::vector<int32_t> values) {
    // Each list has a vector of its own on the heap, so the items pointer of an earlier entry
    // stays valid when code_lists_ grows with further calls.
    code_lists_.push_back(std::make_unique<std::vector<int32_t>>(std::move(values)));
    proc_entries_[k].given = 1;
    proc_entries_[k].count = static_cast<int32_t>(code_lists_.back()->size());
    proc_entries_[k].items = code_lists_.back()->data();
  }
  void numbers(int k, std::vector<double> values) {
    number_lists_.push_back(std::make_unique<std::vector<double>>(std::move(values)));
    proc_entries_[k].given = 1;
    proc_entries_[k].count = static_cast<int32_t>(number_lists_.back()->size());
    proc_entries_[k].items = number_lists_.back()->data();
  }
  void texts(int k, std::vector<std::string> values) {
    // There is one text store for the whole world: a second call replaces the texts of the first,
    // even for another entry.
    text_store_ = std::move(values);
    text_items_.clear();
    // The items point into the strings of text_store_, which therefore must be in place first and
    // stay unchanged. "  b" becomes one item of length 3, blanks included.
    for (auto& t : text_store_) text_items_.push_back({t.c_str(), static_cast<int32_t>(t.size())});
    text_list_ = {static_cast<int32_t>(text_items_.size()), static_cast<int32_t>(text_items_.size()),
                  text_items_.data()};
    proc_entries_[k].given = 1;
    proc_entries_[k].count = text_list_.count;
    // Unlike codes() and numbers(), items points at the list header here, not at the first
    // element.
    proc_entries_[k].items = &text_list_;
  }
  void flag(int f) { statement_set_flag(&proc_, f); }
  void number_entry(int k, double v) {
    proc_entries_[k].given = 1;
    proc_entries_[k].number = v;
  }

  ProcState* state() { return state_.get(); }
  // What prepare_input_variables returned in run() (-1 before).
  int prepare_status = -1;
  // Called with each BY group's pool as it is made (true) and before it
  // goes (false), for a test that looks at what the reader asks of it.
  std::function<void(HostPool*, bool)> watch_pool;

  // prepare_input_variables, then every BY group as the step's loop reads it.
  std::vector<Group> run() {
    std::vector<Group> groups;
    prepare_status = prepare_input_variables(state_.get());
    // A refused step, such as one with a character TIME variable, has no level context: the result
    // is empty and no pass is started.
    if (state_->level_context == nullptr) return groups;
    host_ds_start_pass(ds_, HOST_PASS_BY_GROUPS);
    while (host_ds_next(ds_)) {
      // The pool must exist before the group is read. If the read throws, it stays in state_ for
      // the destructor to destroy.
      state_->group_pool = host_pool_create(8192, 8192, 4);
      if (watch_pool) watch_pool(state_->group_pool, true);
      read_group_observations(state_.get());
      // Everything is copied before the pool and the row container go, because the records and
      // cells are reached through pointers in the state.
      groups.push_back(collect());
      if (watch_pool) watch_pool(state_->group_pool, false);
      host_pool_destroy(state_->group_pool);
      // Cleared so that the destructor does not destroy the same pool again.
      state_->group_pool = nullptr;
      release_row_container(state_.get());
      EXPECT_EQ(state_->row_container, nullptr);
    }
    return groups;
  }

  // run(), which must end the step with `code` (StepUnwind) before it has
  // read every group; `what` says what was read when it did not.
  void run_expecting_end(int code, const char* what = "the group was read") {
    try {
      run();
      // Reached also when prepare_input_variables refuses the step, since run() then returns
      // normally; this method suits ends that come as an exception.
      ADD_FAILURE() << what;
    } catch (const halvex::StepUnwind& unwind) {
      EXPECT_EQ(unwind.code, code);
    }
  }

 private:
  static Record record(const LevelRecord& r, int32_t number, size_t variables) {
    Record out;
    out.number = number;
    // The texts are taken by their stored lengths, so a wrong length shows up in a comparison even
    // if the terminator is right.
    out.label.assign(r.label, static_cast<size_t>(r.label_length));
    out.body.assign(r.label_body, static_cast<size_t>(r.label_body_length));
    out.values.assign(r.values_text, static_cast<size_t>(r.values_text_length));
    out.prefix_length = r.label_prefix_length;
    // The body is not a separate text but the tail of the label: in "Stratum 3: x = q y = 3" it
    // starts after the 11 bytes of "Stratum 3: ".
    EXPECT_EQ(r.label_body, r.label + r.label_prefix_length);
    for (size_t j = 0; j < variables; ++j) {
      out.levels.push_back(r.level_indices[j]);
      out.types.push_back(r.var_types[j]);
      out.lengths.push_back(r.var_lengths[j]);
      out.values_raw.push_back(static_cast<const LevelValue*>(r.level_values)[j]);
    }
    return out;
  }
  Group collect() {
    ProcState* s = state_.get();
    Group g{};
    auto* store = reinterpret_cast<VqRowStore*>(s->rowstore);
    auto* table = static_cast<RowTable*>(s->row_container);
    // Without a row container the loop ends at once and the group has no rows.
    for (int64_t i = 0; table && i < store->row_count(table); ++i) {
      ObservationRow r;
      std::memcpy(&r, store->row_at(table, i), sizeof r);
      g.rows.push_back(r);
    }
    g.exact = s->n_exact;
    g.left = s->n_left;
    g.interval = s->n_interval;
    g.right = s->n_right;
    g.rows_written = s->rows_written;
    g.read = s->obs_read;
    g.total_weight = s->total_weight;
    g.strata = s->n_strata_levels;
    g.groups = s->n_groups;
    // The cast widens the product to size_t before multiplying, so it is not computed in 32 bits.
    g.cells.assign(s->censor_cells, s->censor_cells + static_cast<size_t>(g.strata) * g.groups);
    for (int i = 0; i < g.strata; ++i)
      g.strata_records.push_back(record(s->strata_levels[i], s->stratum_numbers[i], s->n_strata));
    // A group record describes one variable at most. Without TEST there is still one group, and 0
    // variables keeps record() from reading its level arrays.
    for (int i = 0; i < g.groups; ++i)
      g.group_records.push_back(record(s->group_levels[i], s->group_numbers[i], s->n_test > 0 ? 1 : 0));
    return g;
  }

  std::filesystem::path dir_;
  HostDataSet* ds_ = nullptr;
  std::vector<OptionEntry> proc_entries_, time_entries_;
  StatementNode proc_{}, time_{};
  ParseContext parse_{};
  ParseContext* saved_parse_ = nullptr;
  std::unique_ptr<ProcState> state_;
  int32_t time_vars_[2] = {0, 0};
  int32_t freq_var_ = 0;
  // Storage behind the variable and position pointers in the state, filled by grouping().
  std::vector<int32_t> test_vars_, strata_vars_, test_class_, test_pos_, strata_class_, strata_pos_;
  std::vector<std::unique_ptr<std::vector<int32_t>>> code_lists_;
  std::vector<std::unique_ptr<std::vector<double>>> number_lists_;
  std::vector<std::string> text_store_;
  // Refers to the strings in text_store_, and text_list_ refers to these items in turn, so the
  // three change together.
  std::vector<halvex::ParserTextList::Item> text_items_;
  halvex::ParserTextList text_list_{};
};

}  // namespace reader_test
