// The design's missing-value test, read by observation access and every
// levelization pass.
#pragma once

// 1 when every exponent bit of x is set (the host's missing values, NaNs, infinities), else 0.
int is_missing_value(double x);
