// The records through which the host finds the procedure: the image
// information that pmx_main returns and the procedure table it leads to.
// The host reads both by offset, so their layouts are fixed.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostInstance;

struct ProcedureTable {
  uint16_t zero;               // 0x00: 0
  uint16_t all_ones;           // 0x02: 0xFFFF
  uint32_t size_a;             // 0x04: 1024
  uint32_t size_b;             // 0x08: 1024
  char module_name[12];        // 0x0C: "survproc", NUL-padded
  int (*main_routine)(void*);  // 0x18: run_procedure
  uint32_t three;              // 0x20: 3
  uint32_t ident_a;            // 0x24: build identification
  uint32_t ident_b;            // 0x28: build identification
  uint32_t fifteen;            // 0x2C: 15
  int (*returns_one_a)(void);  // 0x30: a routine that returns 1
  void* host_support_entry;    // 0x38: the module's entry to slot 2 of SupportServices
  int (*returns_one_b)(void);  // 0x40: a second routine that returns 1
  uint32_t three_b;            // 0x48: 3
};
static_assert(offsetof(ProcedureTable, module_name) == 0x0C);
static_assert(offsetof(ProcedureTable, main_routine) == 0x18);
static_assert(offsetof(ProcedureTable, three) == 0x20);
static_assert(offsetof(ProcedureTable, fifteen) == 0x2C);
static_assert(offsetof(ProcedureTable, returns_one_a) == 0x30);
static_assert(offsetof(ProcedureTable, host_support_entry) == 0x38);
static_assert(offsetof(ProcedureTable, returns_one_b) == 0x40);
static_assert(offsetof(ProcedureTable, three_b) == 0x48);

struct ImageInformation {
  char marker[24];                  // 0x00: build marker text
  uint32_t magic;                   // 0x18: 0xB0BDEBED
  uint32_t eight;                   // 0x1C: 8
  char version_and_date[0x38];      // 0x20..0x57: version and date texts
  const void* self_at_0x70;         // 0x58: address of offset 0x70 of this record
  const char* build_text;           // 0x60: a build-identification text
  char short_text[8];               // 0x68: a short text
  const ProcedureTable* procedure;  // 0x70: the procedure table
  uint64_t zero;                    // 0x78: 0
  const char* further[2];           // 0x80: further build-identification texts
};
static_assert(offsetof(ImageInformation, magic) == 0x18);
static_assert(offsetof(ImageInformation, eight) == 0x1C);
static_assert(offsetof(ImageInformation, self_at_0x70) == 0x58);
static_assert(offsetof(ImageInformation, build_text) == 0x60);
static_assert(offsetof(ImageInformation, procedure) == 0x70);
static_assert(offsetof(ImageInformation, zero) == 0x78);
static_assert(offsetof(ImageInformation, further) == 0x80);

extern "C" {
// Called by the host once when it loads the module; the one symbol the
// module exports besides the floating-point handler's setter.
__attribute__((visibility("default"))) const ImageInformation* pmx_main(HostInstance* host, void* module);
}

// The main routine: once per procedure step, reached through the table.
int run_procedure(void* unused);
