// Small helpers that every stretch of the statement interpretation uses:
// reading numeric entries of a statement node, checked conversion of an
// option value into a 32-bit field, and reporting a message together with
// its step code (kept in ProcState as well as by the host, so that a step
// with a refused option never reports success).
#pragma once
#include <cstdint>

#include "hostif/message_ids.h"
#include "hostif/services/message_args.h"

struct ProcState;
struct StatementNode;

// Largest seed the estimation extension's generator accepts.
inline constexpr int32_t EXTENSION_SEED_MAX = 2147483398;

// The value of entry k of `node` when the node has that entry and its given
// flag is set; otherwise `fallback`.
double option_number(const StatementNode* node, int k, double fallback);
// True when entry k of `node` exists and is given.
bool option_given(const StatementNode* node, int k);

// Issues message `number` of the procedure's set.
void proc_message(int number, const HostMsgArg* args = nullptr, int nargs = 0);
// Issues message `number` (when not 0), raises the state's step code to
// `code` and passes the code to the host's step exit (which does not
// return for 1008, 1016, 3000 and 9999).
void proc_refuse(ProcState* state, int number, int code, const HostMsgArg* args = nullptr, int nargs = 0);

// Entry k of `node` truncated toward zero into a 32-bit field. A value that
// does not fit [low, high] is refused (message 3901 naming `option`, step
// code 2000) and *out keeps `fallback`. Absent entries give `fallback`.
// Returns false only for a refused value.
bool option_int32(ProcState* state, const StatementNode* node, int k, int32_t fallback, const char* option, int64_t low,
                  int64_t high, int32_t* out);
