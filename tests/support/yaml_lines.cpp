/*
 * Runs LLVM's obj2yaml on a dump and filters its text. ReadBackWithLlvm gives the YAML, and
 * WithoutIdentityOf splits its lines into those kept and the Size of Image and Checksum lines of
 * one named module's record, so that two readings can be compared apart from that identity.
 */
#include "tests/support/yaml_lines.h"

#include <sstream>
#include <stdexcept>

#include "tests/harness/cannot_run_here.h"
#include "tests/support/processes.h"

namespace corvinade::test {

std::string ReadBackWithLlvm(const std::string& path) {
  // An empty path from Found() means obj2yaml is not on this machine, and the caller gets ""
  // rather than an exception.
  if (Found("obj2yaml").empty()) {
    return "";
  }
  const ProcessResult result = RunProgram({Found("obj2yaml"), path});
  if (result.exitStatus != 0) {
    throw std::runtime_error("obj2yaml could not read " + path + ": " + result.standardError);
  }
  return result.standardOutput;
}

std::vector<std::string> WithoutIdentityOf(const std::string& yaml, const std::string& name,
                                           std::vector<std::string>& removed) {
  std::vector<std::string> lines;
  std::istringstream in(yaml);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t item = lines[i].find("- Base of Image:");
    if (item == std::string::npos) {
      kept.push_back(lines[i]);
      continue;
    }
    // A module record: its lines are indented past its dash.
    std::size_t end = i + 1;
    // For example, with "  - Base of Image:" the dash is at column 2, so lines indented to column
    // 4 belong to the record and the next "  - " line ends it.
    while (end < lines.size() && lines[end].find_first_not_of(' ') > item) {
      ++end;
    }
    bool named = false;
    for (std::size_t k = i; k < end; ++k) {
      // The name must follow a backslash and close with a quote, so "app.exe" matches a path
      // ending in \app.exe' but not one ending in \myapp.exe'.
      named = named || (lines[k].find("Module Name:") != std::string::npos &&
                        lines[k].find("\\" + name + "'") != std::string::npos);
    }
    for (std::size_t k = i; k < end; ++k) {
      const std::size_t text = lines[k].find_first_not_of(" -");
      const bool identity = lines[k].compare(text, 14, "Size of Image:") == 0 ||
                            lines[k].compare(text, 9, "Checksum:") == 0;
      (named && identity ? removed : kept).push_back(lines[k]);
    }
    // Leaves i on the record's last line, so the loop's ++i goes on at the first line after the
    // record.
    i = end - 1;
  }
  return kept;
}

}  // namespace corvinade::test
