// Temporary files the host is writing (output data sets, their sidecars,
// the HTML report) stand in a fixed table, so that a run ended by SIGINT,
// SIGTERM, SIGHUP or SIGPIPE can remove them from its signal handler, which
// may only touch memory it owns and call async-signal-safe functions.
#pragma once
#include <string>
#include <vector>

namespace halvex {

// Adds `path` to the table and returns its slot, or -1 when the path is too
// long or the table is full (the file is then only not removed on a signal).
int temp_file_register(const std::string& path);
// As temp_file_register, but a signal renames the file to `target` rather
// than removing it: a log held beside the file it replaces is kept, as far
// as it got, in that file's place.
int temp_file_register_rename(const std::string& path, const std::string& target);
// From now on a signal removes the slot's file rather than renaming it.
void temp_file_drop_rename(int slot);
// Takes a slot out of the table (a slot of -1 is ignored).
void temp_file_release(int slot);
// The paths in the table now (tests).
std::vector<std::string> temp_files_registered();

// Installs the handlers: each removes (or renames) every file in the
// table, restores the signal's default action and raises the signal again,
// so the run ends as it would have without the handler (status, core dump,
// shell message).
void temp_files_install_signal_handlers();

// A slot held for one file's lifetime.
class TempFileSlot {
 public:
  TempFileSlot() = default;
  explicit TempFileSlot(const std::string& path) : slot_(temp_file_register(path)) {}
  TempFileSlot(const std::string& path, const std::string& target) : slot_(temp_file_register_rename(path, target)) {}
  int slot() const { return slot_; }
  ~TempFileSlot() { temp_file_release(slot_); }
  TempFileSlot(const TempFileSlot&) = delete;
  TempFileSlot& operator=(const TempFileSlot&) = delete;
  TempFileSlot(TempFileSlot&& o) noexcept : slot_(o.slot_) { o.slot_ = -1; }
  TempFileSlot& operator=(TempFileSlot&& o) noexcept {
    if (this != &o) {
      temp_file_release(slot_);
      slot_ = o.slot_;
      o.slot_ = -1;
    }
    return *this;
  }

 private:
  int slot_ = -1;
};

}  // namespace halvex
