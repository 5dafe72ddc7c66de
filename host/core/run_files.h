// The files of a run that its named outputs (--log, --html, the --svg
// files) must never replace: the program, every data set it reads or writes
// and their sidecars; and the paths those options name. Paths are compared
// by identity (device and inode) rather than by spelling, so that two paths
// written differently still meet. A path that does not exist is no file yet,
// and only regular files count: a FIFO or a device (/dev/null) may be named
// by more than one output.
#pragma once
#include <string>

namespace halvex {

// True when both paths name one existing file.
bool same_file(const std::string& a, const std::string& b);
// True when `path` is the file that standard output or standard error
// (`fd` 1 or 2) writes to, as /dev/stdout is.
bool is_standard_stream(const std::string& path, int fd);
// `path` absolute, its links resolved as far as it exists, without "." and
// "..": the name two spellings of a file not made yet share.
std::string normalised_path(const std::string& path);

// Records the file at `path` as one of the run's own; where there is none
// yet, its name (a data set's sidecar to be written).
void run_file_keep(const std::string& path);
// True when `path` names a file recorded by run_file_keep that is still
// where it was recorded, or, not being there, a name it recorded.
bool run_file_kept(const std::string& path);

// Records `path` as the one that command-line `option` writes; it counts
// from when a file is there.
void run_output_add(const std::string& path, const std::string& option);
// The option whose file `path` names ("--log", "--html"), or "".
std::string run_output_naming(const std::string& path);

// Records the file at `path` as an input this run read, `what` naming it
// in messages ("the program file p.hx", "the data set WORK.D"); nothing
// when the run itself wrote that very file (see run_output_written).
void run_input_read(const std::string& path, const std::string& what);
// Records the file at `path` as one this run wrote.
void run_output_written(const std::string& path);
// What `path` is ("the data set WORK.D") when it is a regular file this run
// read as an input and did not write; else "". No output may replace it.
std::string run_input_naming(const std::string& path);

}  // namespace halvex
