// The test operation of the instance's table (slot 4), for the file that
// fills the table. Not in homogeneity.h: the tests, which include that, have
// a namespace of the same name.
#pragma once
#include "estimation/npmle_internal.h"

// 0 done, 1 failed, 2 nothing to test.
int npmle_test(NpmleInstance* instance, NpmleResults* results);
