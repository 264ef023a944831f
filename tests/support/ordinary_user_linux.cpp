/*
 * As root, runs a copy of the tool placed in the scene under setpriv as uid and gid 65534, after
 * opening the scene's folders and dump to that user; otherwise it runs the tool in place.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness/cannot_run_here.h"
#include "tests/support/ordinary_user.h"

namespace corvinade::test {

Argv ToolAsAnOrdinaryUser(Scene& scene) {
  if (::geteuid() != 0) {
    return {ToolPath()};
  }
  if (Found("setpriv").empty()) {
    return {};
  }
  // The unprivileged user must reach the tool and the files.
  const std::string tool = scene.dir / "corvinade";
  WriteFile(tool, ReadFile(ToolPath()));
  ::chmod(tool.c_str(), 0755);
  ::chmod(scene.dir.Path().c_str(), 0755);
  ::chmod((scene.dir / "bin").c_str(), 0755);
  ::chmod(scene.dump.c_str(), 0666);
  Argv argv = {Found("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  // Empty natively; under qemu-user, setpriv starts the emulator, which then starts the copied
  // tool.
  const std::vector<std::string> emulator = QemuCommand();
  argv.insert(argv.end(), emulator.begin(), emulator.end());
  argv.push_back(tool);
  return argv;
}

}  // namespace corvinade::test
