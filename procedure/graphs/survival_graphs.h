// The survival graphs of one BY group (the step calls write_survival_plots,
// declared with the step's routines).
#pragma once
#include <cstdint>

struct ProcState;
struct NpmleResults;

// Writes the Phantom plot data of one plot kind (SurvivalPlotKind) and
// layout (SurvivalLayout), applies the step's MAXTIME default, then renders
// the graphs.
void build_survival_plot_data(ProcState* state, NpmleResults* results, int kind, int32_t layout);

// Renders the graphs of one plot kind from the panels' data words (filled
// by the template bindings); `has_curve[p]` tells whether panel p received a
// curve.
void render_survival_graphs(const ProcState* state, int32_t panels, int32_t curves_per_panel, void* const* data_words,
                            int kind, int32_t layout, const uint8_t* has_curve);
