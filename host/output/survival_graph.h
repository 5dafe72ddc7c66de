// The survival graph templates ("Anls.CENSURV.Graphics.Survival" and
// "Anls.CENSURV.Graphics.SurvivalPanel") drawn from their Phantom rows:
// the nonparametric estimate as flat pieces, the regions inside the
// Turnbull intervals where it is not determined as shaded boxes (with a
// dashed connector unless PlotDash is 0), pointwise confidence bands, one
// colour and legend entry per curve, the p-value inset (naming the test
// given by TestName; where no curve or interval box of the first panel
// runs), panels in a grid with their headers. A graph of one curve of the
// individual layout (Unpack) names the curve's stratum or group under its
// title and in its caption; a graph of one stratum of a stratified test
// names the stratum (its LotNum) likewise.
#pragma once
#include <string_view>
#include <vector>

#include "host/output/document.h"
#include "host/output/host_objects.h"

namespace halvex {

// Draws `view->svg` and `view->summary` when `path` is one of the survival
// templates and returns true; false (view untouched) for any other path.
// Without `drawing` (no report or folder shows the drawing) only the summary
// and title are made, with the same counts, and `view->svg` stays empty: the
// thousands of path coordinates of a large sample are not written out.
bool draw_survival_graph(std::string_view path, const std::vector<const Binding*>& panels,
                         const std::vector<DynamicVar>& dyn, GraphView* view, bool drawing = true);

}  // namespace halvex
