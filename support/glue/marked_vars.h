// Copying input variables to an output data set with the copy marks the
// host honours for some data sets.
#pragma once
#include "hostif/services/dataset_aux_services.h"

// Copies the listed variables of `ds` (absolute variable numbers; null: all
// of them) into the writer of an output data set with
// `host_writer_copy_vars`. When the input data set says that the copy goes by
// marks (item 128), each listed variable carries HOST_VAR_MARK_COPY for the
// duration of the copy. Returns the copy's result.
int call_with_marked_vars(HostDataSetWriter* out, HostDataSet* ds, const int* numbers, int count, int extra);
