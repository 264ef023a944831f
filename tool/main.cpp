// The process entry: hands the argument vector to RunTool and exits with its result.
// Windows passes the arguments as wide strings, exactly as typed; POSIX passes bytes.
#include "tool/run_tool.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return corvinade::RunTool(argc, argv);
}
#else
#include <signal.h>

int main(int argc, char** argv) {
  // Whether anyone reads the output must not decide the outcome. A write to a pipe whose
  // reader has gone would otherwise end the process with SIGPIPE, before the dump is
  // even opened; ignored, the write fails quietly, as it does on Windows.
  ::signal(SIGPIPE, SIG_IGN);
  return corvinade::RunTool(argc, argv);
}
#endif
