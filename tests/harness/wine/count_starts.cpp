// corvinade_count_starts COUNT PROGRAM [ARGUMENTS...]: starts PROGRAM COUNT times, one after
// another, through the tests' process runner, and prints how the starts went: how many ran,
// how many of Wine's failed starts the runner made again (by what CreateProcessW said), and
// how many failed for good. tests/count-wine-starts.sh runs it under Wine, in the conditions
// that it is asked for; docs/testing.md has its figures.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/processes.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: corvinade_count_starts COUNT PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  const long count = std::wcstol(argv[1], nullptr, 10);
  const std::vector<std::wstring> command(argv + 2, argv + argc);
  long ran = 0;
  std::map<std::string, long> restarted;  // by what CreateProcessW said
  std::map<std::string, long> failed;     // by what the runner threw
  const DWORD started = ::GetTickCount();
  for (long start = 0; start < count; ++start) {
    // The runner says each restart on standard error: here, to be counted.
    std::ostringstream said;
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    try {
      corvinade::test::RunProgram(command);
      ++ran;
    } catch (const std::exception& e) {
      ++failed[e.what()];
    }
    std::cerr.rdbuf(standardError);
    std::istringstream lines(said.str());
    for (std::string line; std::getline(lines, line);) {
      const std::size_t error = line.find("CreateProcessW failed: ");
      if (line.rfind("[ RESTART  ]", 0) == 0 && error != std::string::npos) {
        ++restarted[line.substr(error, line.find(',', error) - error)];
      }
    }
  }
  std::printf("%ld starts in %lu ms: %ld ran\n", count,
              static_cast<unsigned long>(::GetTickCount() - started), ran);
  for (const auto& [what, times] : restarted) {
    std::printf("Wine failed the start, %s: %ld\n", what.c_str(), times);
  }
  for (const auto& [what, times] : failed) {
    std::printf("failed: %s: %ld\n", what.c_str(), times);
  }
  return 0;
}
