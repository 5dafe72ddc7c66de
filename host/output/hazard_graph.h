// The hazard graph templates: "Anls.CENSURV.Graphics.SmoothedHazard" (the
// kernel-smoothed hazard of every curve from its KernelSmoothedHazard rows,
// one colour and legend entry per curve, the kernel in a subtitle and the
// bandwidths in an inset) and "Anls.CENSURV.Graphics.BandwidthGrid" (the
// cross-validated pseudo log-likelihood over the candidate bandwidths from
// the Pseudolike rows, with the selected bandwidth marked and named in an
// inset that keeps off the criterion; the curve is named in the title or,
// when the title does not name it, under it).
#pragma once
#include <string_view>
#include <vector>

#include "host/output/document.h"
#include "host/output/host_objects.h"

namespace halvex {

// Draws `view->svg` and `view->summary` when `path` is one of the hazard
// templates and returns true; false (view untouched) for any other path.
bool draw_hazard_graph(std::string_view path, const std::vector<const Binding*>& panels,
                       const std::vector<DynamicVar>& dyn, const std::vector<DynamicVar>& inset, GraphView* view);

}  // namespace halvex
