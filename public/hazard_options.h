// The kernel-smoothed hazard request: one record per step, made by the
// statement interpretation from PLOTS=HAZARD(...), read by the bandwidth
// selection of the estimation extension (option fields) and by the hazard
// output, which fills the working fields curve by curve before it calls the
// point estimator. The record crosses into vqnpmle, so it stays a plain
// struct with its fields in this order.
#pragma once
#include <cstdint>

struct ProcState;
struct StatementNode;

// Kernel codes (KERNEL=).
inline constexpr int32_t KERNEL_EPANECHNIKOV = 0;
inline constexpr int32_t KERNEL_UNIFORM = 1;
inline constexpr int32_t KERNEL_BIWEIGHT = 2;

// How the bandwidth is chosen, derived from the request by the procedure and
// handed to vqnpmle as NpmleSettings::bandwidth_mode.
enum BandwidthMode : int32_t {
  BANDWIDTH_GIVEN = 0,  // one bandwidth listed: no selection
  BANDWIDTH_LIST = 1,   // the best of the listed bandwidths
  BANDWIDTH_RANGE = 2,  // a grid over BANDWIDTH=RANGE(a, b)
  BANDWIDTH_AUTO = 3,   // a grid over a range drawn from the curve's time span
};

// Defaults of the request.
inline constexpr int32_t HAZARD_DEFAULT_GRID_POINTS = 101;    // HGRID=
inline constexpr int32_t HAZARD_DEFAULT_CV_GRID_POINTS = 51;  // CVGRID=
inline constexpr int32_t HAZARD_DEFAULT_CV_SUBSAMPLES = 10;   // CVFOLD=

// Boundary coefficients of a kernel at relative distance q from the edge.
typedef void (*HazardBoundaryCoefFn)(double q, double* alpha, double* beta);
// The kernel at x.
typedef void (*HazardKernelFn)(double x, double* k);

struct HazardOptions {
  int32_t grid_points;                 // HGRID=, default 101, at least 2
  int32_t cv_grid_points;              // CVGRID=, default 51, at least 2
  int32_t bandwidth_count;             // entries of `bandwidths`; 0 when no usable bandwidth is listed
  int32_t kernel;                      // KERNEL_EPANECHNIKOV (default), KERNEL_UNIFORM, KERNEL_BIWEIGHT
  int32_t curve_points;                // working: kernel centres of the curve being smoothed
  double grid_lower;                   // GRIDL= as given; ordinary missing when absent
  double grid_upper;                   // GRIDU= as given; ordinary missing when absent
  double* bandwidths;                  // listed bandwidths, ascending, distinct, positive; null when none
                                       // (points into the parsed list, or at range_lower for RANGE(a, a))
  double curve_lower;                  // working: lower end of the current curve's time range
  double curve_upper;                  // working: upper end of the current curve's time range
  double range_lower;                  // a of BANDWIDTH=RANGE(a, b); ordinary missing without RANGE
  double range_upper;                  // b of BANDWIDTH=RANGE(a, b); 0 without RANGE
  const double* centres;               // working: kernel centres (right ends of the Turnbull intervals)
  const double* weights;               // working: kernel weight of each centre (events / at risk)
  void* kernel_name;                   // working: host string with the kernel's display name
  HazardBoundaryCoefFn boundary_coef;  // working: the kernel's boundary coefficients
  HazardKernelFn kernel_fn;            // working: the kernel
};

// Reads the HAZARD request of the procedure statement `node` into a new
// record (general pool, zero-filled) kept in state->hazard, with the
// bandwidth mode, sampling kind, subsampling seed, CVFOLD= and NAME= of
// the request in the state. Messages and step codes as the checks say.
void read_hazard_options(ProcState* state, StatementNode* node);
