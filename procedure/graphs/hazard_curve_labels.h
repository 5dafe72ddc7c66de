// The curve labels of the hazard and bandwidth outputs by design kind.
#pragma once
#include <cstdint>
#include <string>

struct ProcState;
struct ByGroupData;
struct SampleEstimate;

// Label of a curve in the smoothed-hazard data and inset: the stratum's (or
// group's) values text with one STRATA (TEST) variable, else its label body;
// "<stratum body> <group body>" for a stratified design; empty for a single
// sample.
std::string hazard_curve_label(const ProcState& state, int32_t design_kind, const SampleEstimate& e);
// Label of a curve in the bandwidth output: the label body of the stratum
// (or group); "<stratum body> <group body>" for a stratified design.
std::string bandwidth_curve_label(const ByGroupData& state, int32_t design_kind, const SampleEstimate& e);
