// Pieces of the observation reader shared by its files (see README.md).
#pragma once
#include <cstddef>
#include <cstdint>

#include "design/records/model_design.h"
#include "hostif/message_ids.h"
#include "support/host/host_access.h"

struct ProcState;
struct StatementNode;
struct RowTable;
struct ObservationRow;

// Pool flags: a zero-filled block (0x2 set), step-lived or group-lived; and
// a group-lived block left as it comes, for what is written whole before it
// is read.
inline constexpr uint32_t READER_STEP_BLOCK = 0x2006;
inline constexpr uint32_t READER_GROUP_BLOCK = HOST_BLOCK_ZEROED;
inline constexpr uint32_t READER_GROUP_UNZEROED = HOST_BLOCK_UNZEROED;
// Bytes of a label and of a values text.
inline constexpr int READER_LABEL_CAPACITY = 256;
// The design reader's width warning of the grouping variables.
inline constexpr int GROUPING_WIDTH_MSG_NUMBER = 1368;

// `count` T from `pool` (zero-filled unless `flags` say otherwise); ends the
// step (1016) when there is no memory.
template <class T>
T* reader_alloc(HostPool* pool, size_t count, uint32_t flags) {
  if (count == 0) return nullptr;
  void* block = host_pool_alloc(pool, sizeof(T) * count, flags);
  if (block == nullptr) host_step_exit(STEP_RC_NO_MEMORY, 0);
  return static_cast<T*>(block);
}

// In the group pass, the STRATA and TEST variables become CLASS
// variables of the design (TEST first), in the BY group's pool.
void add_grouping_class_variables(const ProcState* state, ModelDesign* design);

// In the group pass, the CLASS statement's options, in their order.
void apply_class_statement_options(ModelDesign* design, const StatementNode* proc_statement, HostPool* pool);

// The strata and group LevelRecords with their labels, after the group pass.
void build_level_records(ProcState* state, const int32_t* stratum_counts);

// After the group pass, when a test of equality was asked for (a TEST
// statement without NOTEST) and a stratum with used rows lacks a group: one
// WARNING per such cell, naming the group and the stratum, that no test is
// made (the step's code raised to 4).
void report_untestable_cells(ProcState* state, const int32_t* stratum_counts);

// The group's row container (null when it cannot be created) and the
// operations on it.
RowTable* create_row_container(ProcState* state);
int append_observation_row(ProcState* state, const ObservationRow& row);
// Appends `count` rows in their order (ROWSTORE_OK or the store's code).
int append_observation_rows(ProcState* state, const ObservationRow* rows, int64_t count);
void finish_row_container(ProcState* state);
