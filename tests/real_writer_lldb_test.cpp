// Dumps that LLDB's minidump writer wrote at test time, of a live Linux process started
// here. The real-world fact the test rests on: the tool leaves the bytes that a plain walk
// of the writer's file leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness/cannot_run_here.h"
#include "tests/support/builders.h"
#include "tests/support/processes.h"
#include "tests/support/real_writers.h"
#include "tests/support/reference_walk.h"
#include "tests/support/same_bytes.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_scene.h"

extern char** environ;

namespace corvinade::test {
namespace {

// A child process that waits, ended when the object goes.
class SleepingChild {
 public:
  SleepingChild() {
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* const argv[] = {program, seconds, nullptr};
    if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
  }
  ~SleepingChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// LLDB 14 writes a minidump of a live process with --style=stack (full and modified-memory
// fail in LLDB 14); it gives every module record one TimeDateStamp, the time of the dump.
// Given a PE with the first record's stamp, the tool must leave the bytes that a plain walk
// of the same file leaves; a PE with another stamp finds nothing.
TEST(LldbWriterTest, ToolLeavesThePlainWalksBytes) {
  CORVINADE_REQUIRE("lldb");
  SleepingChild child;
  ASSERT_GT(child.Pid(), 0);
  SharedDir dir;
  const std::string written = dir.dir / "lldb.dmp";
  const ProcessResult lldb =
      RunProgram({Found("lldb"), "--batch", "--no-lldbinit", "-p", std::to_string(child.Pid()),
                  "-o", "process save-core --plugin-name=minidump --style=stack " + written});
  if (::access(written.c_str(), R_OK) != 0) {
    CORVINADE_CANNOT_RUN_HERE("lldb-dump")
        << "LLDB wrote no dump here: " << lldb.standardOutput << lldb.standardError;
  }
  const Bytes original = ReadFile(written);
  const std::vector<ModuleRecord> modules = ReadModules(original);
  if (modules.empty()) {
    CORVINADE_CANNOT_RUN_HERE("lldb-dump")
        << "LLDB's dump has no module record to check the tool on";
  }
  const std::uint32_t stamp = modules.front().timeDateStamp;

  const std::string dump = dir.Add("dump.dmp", original);
  const std::string exe =
      dir.Add("matching.exe", PeBuilder().Identity(stamp, 0xADA542, 0xB1054D2A).Build());
  ProcessResult result = RunToolProgram({ToolPath(), dump, exe});
  EXPECT_EQ(result.standardOutput, kBanner + kUpdated);
  Bytes expected = original;
  ASSERT_EQ(ReferenceUpdate(expected, stamp, 0xADA542, 0xB1054D2A), FileStatus::Ok);
  EXPECT_TRUE(SameBytes(ReadFile(dump), expected)) << "the bytes differ from a plain walk's";

  WriteFile(dump, original);
  const std::string other =
      dir.Add("other.exe", PeBuilder().Identity(AbsentStamp(modules), 1, 2).Build());
  result = RunToolProgram({ToolPath(), dump, other});
  EXPECT_EQ(result.standardOutput, kBanner + NotFound("other.exe"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(SameBytes(ReadFile(dump), original));
}

}  // namespace
}  // namespace corvinade::test
