// The grid configuration record of a distributed simulation: filled from the
// session's grid control block ("_GCB_RLINK") or from the OSENV.GRID* options,
// and read by the multiple-comparison simulation extension. Reading only: no
// command or host named in it is run or contacted here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/extension_kernel.h"
#include "hostif/host_instance.h"

// Statuses of load_grid_config.
inline constexpr int GRID_STATUS_UNRESOLVED = 401;                           // message 261/401 issued
inline constexpr int GRID_STATUS_NO_MEMORY = static_cast<int>(0x80000803u);  // a text block could not be had
inline constexpr int GRID_STATUS_TRANSCODE = static_cast<int>(0x8001C80Bu);  // a text could not be transcoded

inline constexpr uint64_t GRID_CONFIG_SIZE = 192;

// Texts are UTF-16 blocks of the caller's KernelPool, zero-terminated, with
// their length in units; null and 0 when not given.
struct GridConfig {
  uint64_t size;                   // GRID_CONFIG_SIZE
  int32_t port;                    // port of the grid master, 0 when not given
  int32_t reserved0;               // zero
  char16_t* host_name;             // host name of the grid master
  int64_t host_name_units;         //   its length in units
  char16_t* rsh_command;           // remote-shell command
  int64_t rsh_command_units;       //   its length
  char16_t* install_location;      // installation location
  int64_t install_location_units;  // its length
  char16_t* control_text1;         // first text of the control block, transcoded
  int64_t control_text1_units;     //   its length
  char16_t* control_text2;         // second text of the control block, transcoded
  int64_t control_text2_units;     //   its length
  char16_t* control_text3;         // third text, macro references resolved, transcoded
  int64_t control_text3_units;     //   its length
  char16_t* control_text4;         // fourth text, the same
  int64_t control_text4_units;     //   its length
  uint8_t reserved1[0xB4 - 0x80];  // zero
  int32_t processes;               // number of grid processes
  int32_t second_count;            // second count of the control block
  int32_t threads;                 // number of threads
};
static_assert(sizeof(GridConfig) == GRID_CONFIG_SIZE);
static_assert(offsetof(GridConfig, port) == 0x08);
static_assert(offsetof(GridConfig, host_name) == 0x10 && offsetof(GridConfig, host_name_units) == 0x18);
static_assert(offsetof(GridConfig, rsh_command) == 0x20 && offsetof(GridConfig, rsh_command_units) == 0x28);
static_assert(offsetof(GridConfig, install_location) == 0x30);
static_assert(offsetof(GridConfig, control_text1) == 0x40 && offsetof(GridConfig, control_text2) == 0x50);
static_assert(offsetof(GridConfig, control_text3) == 0x60 && offsetof(GridConfig, control_text4) == 0x70);
static_assert(offsetof(GridConfig, control_text4_units) == 0x78);
static_assert(offsetof(GridConfig, processes) == 0xB4 && offsetof(GridConfig, second_count) == 0xB8);
static_assert(offsetof(GridConfig, threads) == 0xBC);

// Fills `record` (allocated by the caller) for `session` (null: the session
// of the running step), its texts from `pool`. Returns 0, GRID_STATUS_*;
// on a failure the record keeps what was filled before it.
int load_grid_config(SessionRecord* session, KernelPool* pool, GridConfig* record);

// The number in a grid option text (UTF-16): upper-cased, read while its
// units are letters or digits; 'X' switches to base 16, 'A'-'F' count 10-15,
// any other letter (or a number beyond 32 bits) gives 0.
int32_t grid_option_number(const char16_t* text, size_t units);
