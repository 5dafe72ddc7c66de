// Where each curve of the survival plots goes: the number of panels and of
// curves per panel by design kind and layout, and per curve its panel, its
// CurveID and its panel (LotNum) and curve texts.
#pragma once
#include <cstdint>
#include <string_view>

struct ProcState;
struct SampleEstimate;

// SURVIVAL layouts.
enum SurvivalLayout : int32_t {
  LAYOUT_INDIVIDUAL = 0,  // one graph per stratum or group
  LAYOUT_OVERLAY = 1,     // all curves in one graph
  LAYOUT_PANEL = 2,       // one panel per stratum or group, panels in a lattice
};

struct PlotPanels {
  int32_t panels;            // number of panels (Phantom objects)
  int32_t curves_per_panel;  // curves a panel can hold
};

struct CurvePlacement {
  int32_t panel;           // panel index, or -1 when the curve has no place
  int32_t curve_id;        // CurveID within the panel, from 1
  std::string_view lot;    // panel label text (may be empty)
  std::string_view curve;  // curve label text (may be empty)
};

// Panels of a design: `compared` are the compared levels (strata for
// DESIGN_STRATA, else groups), `pooled` the strata.
PlotPanels survival_plot_panels(int32_t design_kind, int32_t layout, int32_t compared, int32_t pooled);

// The place of one curve; its texts point into the state's LevelRecords.
CurvePlacement place_survival_curve(const ProcState& state, int32_t design_kind, int32_t layout,
                                    const PlotPanels& shape, const SampleEstimate& curve);
