// Utility files on the C runtime's anonymous temporary files: the file has
// no name, so it disappears when closed or when the process ends.
#include "host/data/utility_file.h"

#include <cstdio>
#include <new>

struct HostUtilityFile {
  FILE* f;  // from tmpfile()
};

namespace halvex {

int ufile_open(HostUtilityFile** file, int) {
  if (file == nullptr) return 1;
  *file = nullptr;
  FILE* f = std::tmpfile();
  if (f == nullptr) return 3;
  auto* u = new (std::nothrow) HostUtilityFile{f};
  if (u == nullptr) {
    std::fclose(f);
    return 3;
  }
  *file = u;
  return 0;
}

int ufile_write(HostUtilityFile* file, const void* source, size_t bytes) {
  if (file == nullptr || (source == nullptr && bytes > 0)) return 1;
  return std::fwrite(source, 1, bytes, file->f) == bytes ? 0 : 3;
}

int ufile_reset(HostUtilityFile* file, int) {
  if (file == nullptr) return 1;
  if (std::fflush(file->f) != 0) return 3;
  return std::fseek(file->f, 0, SEEK_SET) == 0 ? 0 : 3;
}

int ufile_seek(HostUtilityFile* file, int64_t offset) {
  if (file == nullptr || offset < 0) return 1;
  if (std::fflush(file->f) != 0) return 3;
  if (std::fseek(file->f, 0, SEEK_END) != 0) return 3;
  long end = std::ftell(file->f);
  if (end < 0 || offset > end) return 1;
  return std::fseek(file->f, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : 3;
}

int ufile_read(HostUtilityFile* file, void* destination, size_t bytes) {
  if (file == nullptr || (destination == nullptr && bytes > 0)) return 1;
  size_t got = std::fread(destination, 1, bytes, file->f);
  if (got == bytes) return 0;
  if (std::ferror(file->f)) return 3;
  return got == 0 ? -1 : 2;
}

int ufile_close(HostUtilityFile* file, int) {
  if (file == nullptr) return 0;
  int rc = std::fclose(file->f) == 0 ? 0 : 3;
  delete file;
  return rc;
}

}  // namespace halvex
