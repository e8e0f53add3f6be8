#pragma once
// The desktop's default browser, as the host finds it through the XDG
// mime-application lists of a throw-away home: a script that records every
// address it is handed, so tests see what the host opened outside.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pelko::test {

class FakeBrowser {
 public:
  // `root` is the home's root with its "config" and "data" folders.
  explicit FakeBrowser(const std::filesystem::path& root) : log_(root / "opened-urls.txt") {
    namespace fs = std::filesystem;
    const fs::path script = root / "fake-browser.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(root / "data" / "applications");
    std::ofstream(root / "data" / "applications" / "pelko-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=pelko-test-browser.desktop\n"
           "x-scheme-handler/https=pelko-test-browser.desktop\n"
           "x-scheme-handler/mailto=pelko-test-browser.desktop\n";
  }

  // Every address opened so far, in order.
  std::vector<std::string> opened() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path log_;
};

}  // namespace pelko::test
