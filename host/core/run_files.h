// The files of a run that its named outputs (--log, --html, the --svg
// files) must never replace: the program, every data set it reads or writes
// and their sidecars; and the paths those options name. Paths are compared
// by identity (device and inode) rather than by spelling, so that two paths
// written differently still meet. A path that does not exist is no file yet.
#pragma once
#include <string>

namespace halvex {

// True when both paths name one existing file.
bool same_file(const std::string& a, const std::string& b);

// Records the file at `path` as one of the run's own (nothing when there is
// none).
void run_file_keep(const std::string& path);
// True when `path` names a file recorded by run_file_keep that is still
// where it was recorded.
bool run_file_kept(const std::string& path);

// Records `path` as the one that command-line `option` writes; it counts
// from when a file is there.
void run_output_add(const std::string& path, const std::string& option);
// The option whose file `path` names ("--log", "--html"), or "".
std::string run_output_naming(const std::string& path);

// Forgets every file (tests).
void run_files_clear();

}  // namespace halvex
