// The data sets of a procedure step: opened or declared while its
// statements are read, given their BY variables when the first pass starts,
// and closed at the step's end (output data sets committed unless the step
// ended early).
#pragma once

struct HostDataSet;

namespace halvex {

// Installs the parser's data-set opener and variable resolver.
void step_datasets_install();
// Applies the step's BY statement to an input data set before its pass;
// false (reported) when the BY variables don't fit the data.
bool step_datasets_apply_by(HostDataSet* ds);
// Closes every data set of the step; output data sets are committed when
// `commit` is true and their writer finished.
void step_datasets_close_all(bool commit);

}  // namespace halvex
