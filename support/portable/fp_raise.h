// The module's floating-point error signal on a platform without structured
// exceptions: `fp_raise` hands a code to the handler that the host installed
// and returns when the handler lets execution continue; the caller then
// returns the value its own rules give for that case.
//
// Each deliverable carries its own copy of this file (it lives in portable/),
// so the host installs its handler in each loaded deliverable through the
// exported setter `fp_raise_set_handler`. Without a handler the signal is
// ignored and execution continues.
#pragma once
#include <cstdint>

// Codes of the continuable floating-point errors.
inline constexpr uint32_t FP_CODE_DIVIDE_BY_ZERO = 0xC000008Eu;  // hardware divide-by-zero flag
inline constexpr uint32_t FP_CODE_INVALID = 0xC0000090u;         // hardware invalid-operation flag
inline constexpr uint32_t FP_CODE_OVERFLOW = 0xC0000091u;        // floating-point overflow
inline constexpr uint32_t FP_CODE_NEGATIVE_POWER = 0xE0000001u;  // negative base, non-integral exponent

// A handler receives the code; when it returns, execution continues.
typedef void (*FpErrorHandler)(uint32_t code);

extern "C" {
// Installs `handler` (null: none) and returns the one it replaces.
__attribute__((visibility("default"))) FpErrorHandler fp_raise_set_handler(FpErrorHandler handler);
}

// Raises the continuable error `code`; returns when the handler continues.
void fp_raise(uint32_t code);
