// Utility files: temporary files of fixed-size records for sorting and
// spooling. Deleted when closed (and by the system if the process dies).
#pragma once
#include <cstddef>
#include <cstdint>

struct HostUtilityFile;

namespace halvex {

int ufile_open(HostUtilityFile** file, int flags);
int ufile_write(HostUtilityFile* file, const void* source, size_t bytes);
int ufile_reset(HostUtilityFile* file, int flags);
int ufile_seek(HostUtilityFile* file, int64_t offset);
// 0 and `bytes` bytes read; -1 at the end; 2 for a partial record; 3 on an I/O error.
int ufile_read(HostUtilityFile* file, void* destination, size_t bytes);
int ufile_close(HostUtilityFile* file, int mode);

}  // namespace halvex
