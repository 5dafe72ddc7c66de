#include "design/records/missing_test.h"

#include "hostif/missing_value.h"

int is_missing_value(double x) { return exponent_all_set(x) ? 1 : 0; }
