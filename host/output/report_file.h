// Where the HTML report lands: a new file or an existing regular file is
// replaced atomically (a uniquely named temporary file in the same folder,
// flushed to disk, then renamed over the path), so neither a reader nor a
// second run writing the same report ever sees half a report; a symbolic
// link keeps pointing where it did and its target is replaced; a FIFO or a
// character device is written through; anything else is refused.
//
// A file of the --svg folder is different: its name can be foreseen, and
// whoever can write into a shared folder could plant a link or a FIFO there
// to make the run overwrite a file of theirs choosing or hang. There the new
// file is renamed over whatever stands at the name, which is never followed
// or opened.
#pragma once
#include <string>

namespace halvex {

// What a path that already exists may lead to.
enum class ReportPlace {
  kNamedFile,     // a path the user named (--html): links followed, a FIFO or device written through
  kSharedFolder,  // a file named by the run in the --svg folder: whatever is at the name is replaced
};

// Writes `text` to `path`. Returns true, or false with *why saying what
// failed and the system's reason.
bool report_file_write(const std::string& path, const std::string& text, std::string* why,
                       ReportPlace place = ReportPlace::kNamedFile);

}  // namespace halvex
