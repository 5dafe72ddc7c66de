// The routines that the procedure step calls, in the order it calls them.
// Each is defined in the file of the part it belongs to.
#pragma once

#include <cstdint>

#include "support/glue/host_glue.h"            // set_random_seed
#include "support/statements/parse_context.h"  // create_parse_context

struct ProcState;

// Statement interpretation: reads the step's statements into the state,
// registers on_step_cleanup and loads the row store.
int interpret_statements(ProcState* state);
// Binds the input variables: the design over the TIME, STRATA, TEST and
// FREQ variables. 0, or STEP_RC_INVALID after a refusal (reported, the
// step's code raised through host_step_exit, which returns for that code):
// the caller then ends the step without reading data.
int prepare_input_variables(ProcState* state);
// Reads and classifies the observations of the current BY group. 0; a
// failure has ended the step already, and anything else ends it for want
// of data.
int read_group_observations(ProcState* state);
// Tables of the data and the censoring.
int write_data_info_table(const ProcState* state);
int write_censored_summary(ProcState* state);
// Drives the estimation extension over the BY group; 0 when all went well.
int run_estimation(ProcState* state);
// Graphs of the BY group.
int write_survival_plots(ProcState* state);
int write_bandwidth_plots(const ProcState* state);
// Creates the step's OutputManager from the output-system root.
int open_output_manager(ProcState* state);
// Releases the OutputManager (step end).
void release_output_manager(ProcState* state);
// Destroys the estimation instance and releases the extension objects.
void release_estimation(ProcState* state);
// Releases the BY group's row container.
void release_row_container(ProcState* state);

int setup_procedure(ProcState* state);
void on_step_cleanup();
