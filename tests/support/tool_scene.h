// What the end-to-end tables of every platform share: the files a case starts from, the
// case itself, and the outcome texts. The test that runs a case, and the cases that hold
// on every platform, are in tool_test.cpp; each platform's own are in
// tool_<platform>_test.cpp.
#ifndef CORVINADE_TESTS_SUPPORT_TOOL_SCENE_H
#define CORVINADE_TESTS_SUPPORT_TOOL_SCENE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/builders.h"
#include "tests/support/processes.h"
#include "tests/support/table.h"
#include "tests/support/test_files.h"

namespace corvinade::test {

// A directory with a dump whose first record matches the executable, the executable in a
// subdirectory, and what the dump must look like once updated.
struct Scene {
  TempDir dir;
  NativeString dump = dir / "crash.dmp";
  NativeString exe = dir / "bin/app.exe";
  Bytes dumpBytes;
  Bytes updatedBytes;

  Scene() {
    std::filesystem::create_directory(std::filesystem::path(dir / "bin"));
    MinidumpBuilder builder;
    builder.AddModuleList({TestModule{kCrashExeStamp, 0x8000, 0x1111}, TestModule{0x11}});
    dumpBytes = builder.Build();
    updatedBytes = dumpBytes;
    Put32(updatedBytes, builder.Offset(LaidOutRecord(0, 0).SizeOfImage), 0x9000);
    Put32(updatedBytes, builder.Offset(LaidOutRecord(0, 0).CheckSum), 0x2222);
    WriteFile(dump, dumpBytes);
    WriteFile(exe, PeBuilder().Identity(kCrashExeStamp, 0x9000, 0x2222).Build());
  }
  // Another file beside the others, with the given bytes. `name` is ASCII text, where "/"
  // separates directories, or on Windows also a wide name taken as it is.
  template <typename Name>
  NativeString Add(const Name& name, const Bytes& bytes) {
    const NativeString path = dir / name;
    WriteFile(path, bytes);
    return path;
  }
};

enum class DumpAfter { Unchanged, Updated };

// An argument vector: the whole of one, argument 0 included, or the arguments after it.
using Argv = std::vector<NativeString>;
using Args = Argv;

// What the tool prints after the banner, as bytes, for a scene.
using Output = std::function<std::string(const Scene&)>;

// Argument 0 of a case: the tool's path, unless the case names another or gives none.
struct ArgumentZero {
  enum Kind { ToolPath, Named, None } kind = ToolPath;
  NativeString name;
};

struct ToolCase : Row {
  // Arranges the scene as the case needs it, and gives the arguments after argument 0.
  std::function<Args(Scene&)> arrange;
  Output output;
  int exitStatus;
  DumpAfter dumpAfter = DumpAfter::Unchanged;
  ArgumentZero argumentZero = {};
};

// A case without arguments after argument 0.
inline Args NoArguments(Scene&) {
  return {};
}

class ToolTest : public testing::TestWithParam<ToolCase> {};

// What the tool prints first on every run.
inline const std::string kBanner =
    "Corvinade v 1.0  Copyright (c) 2026 The Corvinade developers" + kLineBreak + kLineBreak;

// Something that keeps the tool from opening a file: put in place by a case, with what
// clears it, or the requirement of tests/harness/requirements.cmake that it needs and that this
// machine lacks.
struct Obstacle {
  std::function<void()> clear;
  std::string lacking;  // empty when in place
};

// Which file an obstacle keeps the tool from opening.
enum class Blocked { Dump, Executable };

struct ObstacleCase : Row {
  std::function<Obstacle(Scene&)> place;
  Blocked blocked;  // the file that the message names
};

class ToolObstacleTest : public testing::TestWithParam<ObstacleCase> {};

// The outcome texts, with the path or name that they quote.
inline std::string CannotOpen(const std::string& path) {
  return "Can not open \"" + path + "\".";
}
inline std::string BadFormat(const std::string& path) {
  return "File \"" + path + "\" has an incorrect format.";
}
inline std::string NotFound(const std::string& name) {
  return "Module \"" + name + "\" not found in the DMP file.";
}
inline std::string CannotWrite(const std::string& path) {
  return "Can not write \"" + path + "\".";
}
inline const std::string kUpdated = "DMP file sucessfully updated.";
inline const std::string kNoDump = "Crash dump file does not specified.";
inline const std::string kNoExecutable = "Executable file does not specified.";
// The usage line, naming the program by its file name.
inline std::string UsageOf(const std::string& program) {
  return "Usage: " + program + " dmp_file exe_file" + kLineBreak;
}
// The usage line of the file name that the tests run.
#ifdef _WIN32
inline const std::string kUsage = UsageOf("corvinade.exe");
#else
inline const std::string kUsage = UsageOf("corvinade");
#endif

// Outputs that name no file, or a file of the scene by its path under the scene's folder.
inline Output Says(const std::string& text) {
  return [text](const Scene&) { return text; };
}
template <typename Name>
Output CannotOpenIn(const Name& name) {
  return [name](const Scene& s) { return CannotOpen(Printed(s.dir / name)); };
}
template <typename Name>
Output BadFormatIn(const Name& name) {
  return [name](const Scene& s) { return BadFormat(Printed(s.dir / name)); };
}

// Runs the tool as a program; argv[0] is the program to start, the tool or a wrapper that
// starts it. The tool never writes to standard error, so anything there (a sanitizer's
// report, a leak, a crash message) fails the test.
inline ProcessResult RunToolProgram(const Argv& argv) {
  ProcessResult result = RunProgram(argv);
  EXPECT_EQ(result.standardError, "") << "the tool wrote to standard error";
  return result;
}

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_TOOL_SCENE_H
