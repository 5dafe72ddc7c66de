// libFuzzer target: the CSV splitter and the data-set builder over arbitrary
// bytes. Every input must end in a table or in one error line, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/data/csv_reader.h"
#include "host/data/data_set.h"

// libFuzzer's entry point (libFuzzer has no header that declares it).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  halvex::CsvTable t;
  int line = 0;
  std::string error;
  if (!halvex::parse_csv(text, &t, &line, &error) && (line < 1 || error.empty())) __builtin_trap();
  // Text after a line "#meta" is the sidecar of the rest (types, special
  // missing values that go back into empty cells).
  const size_t split = text.find("\n#meta\n");
  const std::string sidecar = split == std::string_view::npos ? std::string() : std::string(text.substr(split + 7));
  const std::string_view csv = split == std::string_view::npos ? text : text.substr(0, split + 1);
  HostDataSet ds;
  if (!halvex::data_set_from_text(&ds, "fuzz.csv", csv, split == std::string_view::npos ? nullptr : &sidecar,
                                  "fuzz.meta.json", &error) &&
      (error.empty() || error.find('\n') != std::string::npos))
    __builtin_trap();
  return 0;
}
