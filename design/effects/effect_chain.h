// The effects that model statements write: their sorted member lists, the
// model's effect chain (every distinct effect once, in order of first
// appearance), the effect lists of the statements, the expansion of bar
// expressions (A|B|C) into all crossings, display names within the
// effect-name length limit, freeing, and the SEM-trace dumps.
#pragma once
#include <cstdint>

#include "design/records/effect_spec.h"
#include "hostif/host_pool.h"
#include "hostif/statement.h"

struct ModelStatementState;
struct EffectIndexNode;  // a node of the effect-chain index (effect_index.cpp)

// List kinds of effect_add_var.
enum EffectListKind : int {
  LIST_KIND_CONTINUOUS = 1,      // continuous member
  LIST_KIND_CROSSED = 2,         // crossed member (repeats dropped)
  LIST_KIND_NESTED = 3,          // nested member
  LIST_KIND_NESTED_VALUE = 4,    // nested-value variable with its 16-byte value
  LIST_KIND_NEW_CONTINUOUS = 5,  // continuous member of a new variable (repeats kept)
  LIST_KIND_FORCED_CROSSED = 6,  // forced crossed member (repeats kept)
};

// Results of effect_chain_add.
inline constexpr int CHAIN_ADDED = 1;   // new: found = the effect
inline constexpr int CHAIN_EXISTS = 0;  // equal effect found (found = it), or over the bar limit (found = null)
inline constexpr int CHAIN_ERROR = -1;  // error: the effect was freed and the pointer cleared

inline constexpr double EFFECT_COUNT_LIMIT = 2147483647.0;  // effects a chain or a statement list may hold
inline constexpr int MIN_EFFECT_NAME_BUFFER = 25;           // smallest name buffer of an EffectSpec

// ---- allocation (host's general pool, or an index pool; HOST_BLOCK_ZEROED) -------
void* pool_alloc_n(HostPool* pool, size_t bytes);
void* pool_alloc_32(HostPool* pool);
EffectSpec* pool_alloc_effect(HostPool* pool);
// A new zero-filled effect with a name buffer of max(limit + 1, 25) bytes
// (no name yet: length 0xFFFFFFFF). Null without memory.
EffectSpec* effect_new(const ModelStatementState* state);
// Index of the first 4-byte entry equal to `key`, or `count`.
int find_int_key(const int32_t* array, int count, int32_t key);

// ---- members ------------------------------------------------------------------
// Adds `code` to the list of `kind` (value: the 16-byte value of kind 4).
void effect_add_var(int32_t code, EffectSpec* effect, int kind, const char* value);
// Orders two effects (order -1, 0, 1); `number_rule` applies the MODEL marks.
// With the kinds and marks this is no ordering (a marked effect is never
// equal to anything, and the rule for response effects looks at b alone),
// so searches apply it to effects in chain order, as the chain walk does.
void effect_compare(const EffectSpec* a, const EffectSpec* b, int number_rule, int* order);
// The first part of effect_compare: members and nested values alone (-1, 0, 1),
// a consistent order.
int effect_compare_members(const EffectSpec* a, const EffectSpec* b);
// Frees an effect's arrays (capacity >= 1) and the record; null accepted.
void effect_free(EffectSpec* effect);
// Number of parts of the effect's name (members, and two per nested value).
int effect_member_count(const EffectSpec* effect);

// ---- the chain -------------------------------------------------------------------
int effect_chain_add(EffectSpec** effect, EffectSpec** head, EffectSpec*** tail, EffectSpec** found,
                     EffectIndexNode** index_root, double* count, int statement_var_mode);
int effect_chain_add_cross(EffectSpec** effect, EffectSpec** head, EffectSpec*** tail, EffectSpec** found,
                           EffectIndexNode** index_root, double* count);
// The effect-chain index (index mode): the first effect of the index, in
// chain order, that effect_compare finds equal to `effect`, or null (the
// answer of the chain walk); a new node for `effect`, the chain's newest,
// from `pool`.
EffectSpec* effect_index_find(EffectIndexNode* root, const EffectSpec* effect, int number_rule);
void effect_index_insert(EffectIndexNode** root, HostPool* pool, EffectSpec* effect);
// Expands the pending bar list into all crossings; 0, or -1 after an error.
int add_cross_effects();
// Sets the effect's display name (within the state's name limit).
void make_effect_name(EffectSpec* effect);
// Adds the effect to the effect list at option entry `row` of `statement`:
// 0 (also for a repeat that is not listed again), or the step code after a
// failure (no memory for a longer list: an ERROR, and the parse status set).
[[nodiscard]] int stmt_add_effect(StatementNode* statement, int row, EffectSpec* effect);

// ---- SEM trace --------------------------------------------------------------------
// The dump of one effect (action code: the action that asks for it).
void effect_dump(const EffectSpec* effect, int action_code);
// Logs `text` starting at column `column` (from 1) on a line of its own.
void sem_log_at(int column, const char* text, int length);
// True when the DEBUG option asked for the SEM trace.
bool sem_trace_on();
