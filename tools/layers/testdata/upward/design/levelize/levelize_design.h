// The levelization entry: above the records it reads.
#pragma once
#include "design/records/model_design.h"
