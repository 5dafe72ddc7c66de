// Crossproduct services of a levelized design: the SSCP of the design
// columns and responses, its sweep on the design pivots, a Cholesky root,
// and estimates of linear functions, with a per-interface result cache.
#pragma once
#include <cstdint>

struct LevelContext;
struct DesignInterfaceBlock;

// Cache modes of sscp_cache_get.
enum SscpMode : int {
  SSCP_RAW = 0,
  SSCP_SWEPT = 1,
  SSCP_CROSS = 2,
  SSCP_FREE = 3,
  SSCP_CHOLESKY = 4,
  SSCP_ROOT_INVERSE = 5,
  SSCP_SWEPT_RESPONSE = 6,
  SSCP_RAW_RESPONSE = 7,
  SSCP_RESPONSE_DIFFERENCE = 8,
  SSCP_SOLVE = 9,
  SSCP_STORE = 10,
  SSCP_SWEEP_RECORD = 12,
};

// The record of the sweep on the design pivots (mode 12).
struct SscpSweepRecord {
  struct ModelDesign* design;
  int32_t order;   // rows and columns of `links`
  double* links;   // order x order: 1 at (i, i) for a swept pivot; (i, j) links a singular j to i
  int32_t* swept;  // per pivot 1 when swept
  double tolerance;
};

// m linear functions of the p design parameters.
struct SscpLinearRequest {
  int32_t m;
  const double* rows;  // m rows of p coefficients
};

struct SscpSolveResult {
  double* hypothesis;  // packed: estimates' A^- estimates, one row per response solved
  int32_t rank;
  int32_t count;
  double* estimates;  // m per response
  double* variance;   // packed m x m: L G L'
};

void sscp_register_callbacks(DesignInterfaceBlock* block);
double* sscp_accumulate_callback(LevelContext* context);
double* sscp_cholesky_callback(LevelContext* context);
double* sscp_cross_block_callback(LevelContext* context);
double* sscp_swept_response_callback(LevelContext* context);
double* sscp_raw_response_callback(LevelContext* context);
SscpSolveResult* sscp_solve_callback(LevelContext* context, const SscpLinearRequest* request, int response,
                                     const char* letters);
void* sscp_cache_get(LevelContext* context, int mode, int index, void* value);

// Sweep of one pivot of a packed symmetric matrix with pivot flags ('0'/'1'):
// the flag toggles when the pivot is swept; sweeping again undoes it.
void sweep_flagged_pivot(double* A, int k, int n, char* flags, double* work, double tolerance);
// The design library's sweep step (records singular pivots). 1 swept, 0 singular.
int sweep_pivot(double* A, int pivot, int order, char* flags, double* work, double tolerance, SscpSweepRecord* record);
// Turns a triangular root into its inverse over the first n pivots.
void sweep_packed(double* A, int n, double* work, double tolerance);
