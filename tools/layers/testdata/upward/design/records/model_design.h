// A record of the lowest design subfolder that includes the levelization
// above it: an upward edge no entry of UPWARD declares.
#pragma once
#include "design/levelize/levelize_design.h"
