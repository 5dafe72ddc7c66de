// A headless Chromium for tests that look at a report as a browser lays it
// out: where it is installed, and one run of it with a fresh profile.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

namespace censurv_test {

// The browser's path, or nullptr when none is installed (the test skips).
inline const char* browser() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (std::filesystem::exists(p)) return p;
  return nullptr;
}

// Runs the browser on `what` (a dump or screenshot request and a file://
// address) in a window `width` pixels wide; its standard output.
inline std::string run_browser(const std::string& chromium, const std::filesystem::path& profile, int width,
                               const std::string& what) {
  std::string cmd = chromium +
                    " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --hide-scrollbars --user-data-dir=" +
                    profile.string() + " --window-size=" + std::to_string(width) + ",1000 " + what + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace censurv_test
