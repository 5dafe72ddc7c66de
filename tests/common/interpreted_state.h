// A copy of what the statement interpretation of the last step produced,
// kept for the tests by an observer of the interpretation: the step's pools
// (and so the records the state points to) are gone once the step has
// ended, so the pointed-to records and lists are copied here as well.
#pragma once
#include <string>
#include <vector>

#include "public/hazard_options.h"
#include "procedure/proc_state.h"
#include "procedure/statements/multiple_comparison_request.h"

struct InterpretedState {
  ProcState state;  // the fields; its pointers are not to be followed
  bool has_hazard = false;
  HazardOptions hazard{};          // copy of *state.hazard
  std::vector<double> bandwidths;  // the hazard request's bandwidths
  bool has_request = false;
  MultipleComparisonRequest request{};  // copy of *state.mc_request
  std::vector<std::string> control_levels;
  std::vector<int32_t> by, cls, strata, test, freq;
  std::vector<int32_t> strata_class_pos, strata_design_pos, test_class_pos, test_design_pos;
  std::string method_name, weight_name, conftype_name, input_name;
  std::string plot_names[4];
  bool outsurv_writer = false, outscore_writer = false, rowstore = false;
};

// The copy made at the end of the last interpretation that got that far;
// null before any.
const InterpretedState* last_interpreted_state_for_tests();
// Forgets the copy (so a test can tell whether an interpretation finished)
// and installs the observer that makes it.
void clear_interpreted_state_for_tests();
