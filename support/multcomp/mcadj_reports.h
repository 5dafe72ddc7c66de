// The reports of the multiple-comparison driver: the Subsets table of a
// step-down adjustment, the SubsetSim table and the progress messages that
// the extension asks for during a simulation, and the simulation reports
// (SimDetails and SimResults, or a summary in the log without an output
// manager). They read the extension instance's attributes; the request is
// the one its settings point to.
#pragma once

struct AdjInstance;
struct AdjSettings;

// The Subsets table after prepare, when the settings ask for the step-down
// report and the request holds an output manager.
void mcadj_write_subsets(AdjInstance* instance, const AdjSettings* settings);
// Host-callable: the SubsetSim table after a simulated step-down. 1 when
// the step-down report is off (nothing written), else 0.
int mcadj_subset_step_callback(AdjInstance* instance);
// SimDetails and SimResults to `manager`; without one, the log summary
// (only in text mode).
void mcadj_write_sim_tables(AdjInstance* instance, void* manager);
// Host-callable: a note of the samples done and the time elapsed and left.
// Always 0 (the simulation goes on).
int mcadj_progress_callback(AdjInstance* instance, double elapsed_seconds, double done);
