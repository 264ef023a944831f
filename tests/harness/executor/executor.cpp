// corvinade_test_executor: every test program's CROSSCOMPILING_EMULATOR, so that CMake's
// GoogleTest module puts it in front of each listing and each test; check scripts and other
// commands are added through it too. Its exit status is the verdict: 0 passed, 77 skipped
// (SKIP_RETURN_CODE), 1 failed, with a line "[ VERDICT  ] FAILED: ..." on standard error
// that says why. It runs on Linux, in front of qemu or the Wine wrapper where there is one.
//
//   corvinade_test_executor [--lacking=NAME,...] [--command[=TEST]] -- COMMAND [ARGUMENTS...]
//
// What it runs is a listing where its arguments hold --gtest_list_tests, one test where
// they hold --gtest_filter=NAME, and a command otherwise or with --command; its verdict
// names the test (the filter's NAME, or --command's TEST) or the command.
// It does only what CTest and GoogleTest cannot. CTest's TIMEOUT ends a test that hangs and
// names it; CTest's SKIP_RETURN_CODE reads the skip. What is left:
// - GoogleTest's selecting variables (GTEST_*, TESTBRIDGE_*) are dropped, so neither the
//   shell that builds nor the shell that tests changes which tests exist or run.
// - A listing (--gtest_list_tests) must list at least one test, every one of them as
//   the program's own record counts them, none in a form that the module's reader drops
//   (a line holding "gtest_main.cc") or leaves out of its list (a bracket); its output goes
//   on with Windows line ends made plain.
// - One test (--gtest_filter=NAME) passes only on its own word: its program reached the end
//   of its tests (GoogleTest removes TEST_PREMATURE_EXIT_FILE then, so a file left behind is
//   an exit or a crash in the middle, whatever the status), and its XML record holds that
//   test alone, which ran and passed.
// - Any other command passes on status 0 and the file named by CORVINADE_PASSED_FILE,
//   written as its last step; it skips by writing its reason to CORVINADE_SKIP_FILE.
// - A skip's reason may claim a lack by nature ("[by nature: NAME]"): that fails unless the
//   build said it lacks NAME (--lacking). With CI set, every other skip fails.
// - No process that a test started outlives it: the executor is a subreaper, so whatever is
//   orphaned below it comes back to it, and what still runs a second after the command has
//   ended is named, killed, and fails the test. (CTest's timeout kills the executor's whole
//   tree, which thereby holds those orphans too.) A listing may leave the Wine server that
//   the next listings use.
// - A test that is interrupted (SIGINT, SIGTERM or SIGHUP, as Ctrl-C sends to CTest's
//   process group), or whose CTest has ended (the executor asks the kernel for SIGTERM
//   then), ends everything that it started, at once, and fails: no Windows program of a
//   test run that has ended starts afterwards.
// - Wine's failed starts are made again by the Wine wrapper (tests/harness/failed_starts.h),
//   which writes each restart's line into the file that CORVINADE_RESTARTS_FILE names: the
//   executor copies it into the test's output, wherever the start was made from (a Linux
//   test program keeps its child's output to itself).

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/executor/process_tree.h"
#include "tests/harness/requirements.h"

extern char** environ;

namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kSkipped = 77;
// How long what a test started may take to end by itself once the test's program has
// ended: Wine tells a program that a process it ended has ended before the kernel has.
constexpr int kSettleMilliseconds = 1000;
// What the executor writes into the premature-exit file before the program starts;
// GoogleTest overwrites it when it starts its tests.
constexpr char kNotStarted[] = "not started: written by corvinade_test_executor\n";

enum class Kind { Command, Listing, OneTest };

struct Options {
  Kind kind = Kind::Command;
  std::string test;  // the test's name: Kind::OneTest's GoogleTest name, or --command's
  std::vector<std::string> lacking;  // what the build lacks by nature
  std::vector<std::string> command;
};

void Say(const std::string& line) {
  const std::string text = "[ VERDICT  ] " + line + "\n";
  if (::write(2, text.data(), text.size()) < 0) {
    // Nothing else can be done.
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool forcedCommand = false;
  int at = 1;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    const std::string option = argv[at];
    if (option == "--command" || StartsWith(option, "--command=")) {
      forcedCommand = true;
      options.test = option.substr(std::min(option.size(), std::strlen("--command=")));
    } else if (StartsWith(option, "--lacking=")) {
      std::stringstream names(option.substr(std::strlen("--lacking=")));
      for (std::string name; std::getline(names, name, ',');) {
        options.lacking.push_back(name);
      }
    } else {
      std::fprintf(stderr, "corvinade_test_executor: unknown option %s\n", option.c_str());
      std::exit(2);
    }
  }
  options.command.assign(argv + std::min(at + 1, argc), argv + argc);
  if (options.command.empty()) {
    std::fprintf(stderr,
                 "usage: corvinade_test_executor [--lacking=NAME,...] [--command[=TEST]] -- "
                 "COMMAND [ARGUMENTS...]\n");
    std::exit(2);
  }
  for (const std::string& argument : options.command) {
    if (forcedCommand) {
      break;
    }
    if (argument == "--gtest_list_tests") {
      options.kind = Kind::Listing;
      break;
    }
    if (StartsWith(argument, "--gtest_filter=")) {
      options.kind = Kind::OneTest;
      options.test = argument.substr(std::strlen("--gtest_filter="));
    }
  }
  return options;
}

std::string ReadWhole(const std::string& path, bool& exists) {
  std::ifstream file(path, std::ios::binary);
  exists = static_cast<bool>(file);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::string ReadWhole(const std::string& path) {
  return corvinade::harness::ReadFile(path);
}

void WriteOut(const std::string& text, int to) {
  corvinade::harness::WriteAll(to, text);
}

// ---- The processes below the executor ---------------------------------------------------

// How long the executor takes to kill what will not end (a process in uninterruptible sleep
// is named then, still running).
constexpr long long kKillMilliseconds = 5000;

// Kills every process below the executor, and returns those that it found.
std::map<pid_t, std::string> KillEverythingBelow() {
  std::map<pid_t, std::string> found;
  corvinade::harness::EndEverythingBelow(SIGKILL, 0, kKillMilliseconds, &found);
  return found;
}

// Gives what runs below the executor time to end by itself, then kills every process still
// there, and returns those that it found.
std::map<pid_t, std::string> EndEverythingBelow() {
  if (corvinade::harness::WaitForNoChildren(kSettleMilliseconds)) {
    return {};  // no child: everything below a subreaper has ended
  }
  return KillEverythingBelow();
}

// ---- Interruptions ----------------------------------------------------------------------

// The signals that end a test run early: Ctrl-C, a kill, a closed terminal. The executor
// keeps them blocked, with SIGCHLD, and takes them while it waits for the command
// (sigtimedwait), so that it ends what it started before it ends; the command starts with
// the mask that the executor inherited.
sigset_t Interruptions() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&set, signal);
  }
  return set;
}

sigset_t originalMask;

// ---- One run of the command -------------------------------------------------------------

struct Run {
  int exitStatus = -1;
  int signal = 0;  // the signal that ended it, if one did
  std::string cannotStart;
  int interruption = 0;  // the signal that interrupted the executor, if one did
};

std::string Status(const Run& run) {
  return run.signal != 0 ? std::string("was ended by signal ") + ::strsignal(run.signal)
                         : "exited with status " + std::to_string(run.exitStatus);
}

// Runs the command to its end. With `output`, its standard output and error go to those two
// files instead of the executor's own.
Run RunOnce(const std::vector<std::string>& command, const std::vector<std::string>& env,
            const int* output) {
  std::vector<char*> argv;
  for (const std::string& argument : command) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : env) {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  envp.push_back(nullptr);
  Run run;
  const pid_t child = ::fork();
  if (child < 0) {
    run.cannotStart = "cannot start " + command.front() + ": " + std::strerror(errno);
    return run;
  }
  if (child == 0) {
    // Should the executor itself be killed, the command ends too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    if (output != nullptr) {
      ::dup2(output[0], 1);
      ::dup2(output[1], 2);
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    const std::string text =
        "[ VERDICT  ] cannot start " + command.front() + ": " + std::strerror(errno) + "\n";
    WriteOut(text, 2);
    ::_exit(127);
  }
  // Until the command has ended, or an interruption comes (a child's end wakes the wait).
  sigset_t wakes = Interruptions();
  sigaddset(&wakes, SIGCHLD);
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) {
      break;
    }
    const timespec second{1, 0};
    const int signal = ::sigtimedwait(&wakes, nullptr, &second);
    if (signal > 0 && signal != SIGCHLD) {
      run.interruption = signal;
      return run;
    }
  }
  if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}

// ---- GoogleTest's records ---------------------------------------------------------------

struct Record {
  std::string name;    // Suite.Test, as --gtest_filter names it
  std::string status;  // "run", or "notrun"
  bool failed = false;
  bool skipped = false;
  std::string skipReason;
};

// The text of an attribute of an XML tag, with the entities that GoogleTest writes put back.
std::string Attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = at + key.size();
  const std::string raw = tag.substr(start, tag.find('"', start) - start);
  static const std::map<std::string, char> kNamed = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::size_t semicolon = raw.find(';', i);
    if (raw[i] != '&' || semicolon == std::string::npos) {
      text += raw[i];
      continue;
    }
    const std::string entity = raw.substr(i + 1, semicolon - i - 1);
    if (kNamed.count(entity) != 0) {
      text += kNamed.at(entity);
    } else if (entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x';
      text +=
          static_cast<char>(std::strtol(entity.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
    } else {
      text += "&" + entity + ";";
    }
    i = semicolon;
  }
  return text;
}

// Every <testcase> of a GoogleTest XML record, of a run or of a listing (whose test cases
// name no class: their suite is the <testsuite> around them).
std::vector<Record> ReadRecords(const std::string& xml) {
  std::vector<Record> records;
  std::string suite;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const std::size_t tagEnd = xml.find('>', at);
    if (tagEnd == std::string::npos) {
      break;
    }
    const std::string tag = xml.substr(at, tagEnd - at);
    if (StartsWith(tag, "<testsuite ")) {
      suite = Attribute(tag, "name");
    }
    if (!StartsWith(tag, "<testcase ")) {
      continue;
    }
    Record record;
    const std::string classname = Attribute(tag, "classname");
    record.name = (classname.empty() ? suite : classname) + "." + Attribute(tag, "name");
    record.status = Attribute(tag, "status");
    record.skipped = Attribute(tag, "result") == "skipped";
    if (xml[tagEnd - 1] != '/') {
      const std::size_t end = xml.find("</testcase>", tagEnd);
      const std::string body = xml.substr(tagEnd, end == std::string::npos ? 0 : end - tagEnd);
      record.failed = body.find("<failure") != std::string::npos;
      const std::size_t skip = body.find("<skipped");
      if (skip != std::string::npos) {
        record.skipped = true;
        record.skipReason = Attribute(body.substr(skip, body.find('>', skip) - skip), "message");
      }
    }
    records.push_back(record);
  }
  return records;
}

bool InContinuousIntegration() {
  const char* value = std::getenv("CI");
  std::string ci = value == nullptr ? "" : value;
  for (char& c : ci) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return !(ci.empty() || ci == "0" || ci == "false" || ci == "no" || ci == "off");
}

// Where the command leaves its proofs: a folder open to all, because the Wine wrapper runs
// Windows programs as another user. It goes with the executor.
struct Proofs {
  Proofs() = default;
  Proofs(const Proofs&) = delete;
  Proofs& operator=(const Proofs&) = delete;
  ~Proofs() {
    for (const std::string& file :
         {premature, report, skipFile, passedFile, restarts, output[0], output[1]}) {
      std::remove(file.c_str());
    }
    if (!folder.empty()) {
      ::rmdir(folder.c_str());
    }
  }
  bool Make() {
    const char* tmp = std::getenv("TMPDIR");
    std::string name =
        std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/corvinade-executor-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
      return false;
    }
    folder = name;
    premature = folder + "/premature-exit";
    report = folder + "/report.xml";
    skipFile = folder + "/skipped";
    passedFile = folder + "/passed";
    restarts = folder + "/restarts";
    output[0] = folder + "/output";
    output[1] = folder + "/errors";
    return ::chmod(folder.c_str(), 0777) == 0;
  }
  std::string folder, premature, report, skipFile, passedFile, restarts, output[2];
};

// ---- The verdict ------------------------------------------------------------------------

struct Verdict {
  std::vector<std::string> failures;
  bool skipped = false;
  std::string skipReason;
};

// The command as it is started, and its environment.
void PrepareCommand(const Options& options, const Proofs& proofs, std::vector<std::string>& command,
                    std::vector<std::string>& env) {
  command = options.command;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    if (StartsWith(text, "GTEST_") || StartsWith(text, "TESTBRIDGE_")) {
      Say("ignores " + text.substr(0, text.find('=')) +
          " from the environment: which tests exist and which one runs is for the build and "
          "CTest to say");
    } else if (!StartsWith(text, "TEST_PREMATURE_EXIT_FILE=") &&
               !StartsWith(text, "CORVINADE_SKIP_FILE=") &&
               !StartsWith(text, "CORVINADE_PASSED_FILE=") &&
               !StartsWith(text, "CORVINADE_RESTARTS_FILE=")) {
      env.push_back(text);
    }
  }
  env.push_back("CORVINADE_RESTARTS_FILE=" + proofs.restarts);
  if (options.kind == Kind::Command) {
    env.push_back("CORVINADE_SKIP_FILE=" + proofs.skipFile);
    env.push_back("CORVINADE_PASSED_FILE=" + proofs.passedFile);
    return;
  }
  env.push_back("TEST_PREMATURE_EXIT_FILE=" + proofs.premature);
  command.push_back("--gtest_output=xml:" + proofs.report);
}

bool WriteFile(const std::string& path, const std::string& text, int mode) {
  const int file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, mode);
  const bool written =
      file >= 0 && ::write(file, text.data(), text.size()) >= 0 && ::fchmod(file, mode) == 0;
  if (file >= 0) {
    ::close(file);
  }
  return written;
}

// Runs the command once. A listing's output goes through files, to be checked.
Run RunCommand(const Options& options, const std::vector<std::string>& command,
               const std::vector<std::string>& env, const Proofs& proofs) {
  if (options.kind != Kind::Command && !WriteFile(proofs.premature, kNotStarted, 0666)) {
    return Run{-1, 0, "cannot write " + proofs.premature};
  }
  if (options.kind != Kind::Listing) {
    return RunOnce(command, env, nullptr);
  }
  int output[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    output[i] = ::open(proofs.output[i].c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  }
  const Run run = RunOnce(command, env, output);
  for (const int file : output) {
    if (file >= 0) {
      ::close(file);
    }
  }
  WriteOut(ReadWhole(proofs.output[1]), 2);
  return run;
}

// A listing: at least one test, each one that the program's record counts, each in a form
// that the GoogleTest module registers; its output goes on for the module, line ends plain.
void JudgeListing(const Run& run, const Proofs& proofs, Verdict& verdict) {
  std::string listing = ReadWhole(proofs.output[0]);
  listing.erase(std::remove(listing.begin(), listing.end(), '\r'), listing.end());
  long long planned = 0;
  const std::string xml = ReadWhole(proofs.report);
  for (std::size_t at = xml.find("<testsuite "); at != std::string::npos;
       at = xml.find("<testsuite ", at + 1)) {
    planned += std::atoll(Attribute(xml.substr(at, xml.find('>', at) - at), "tests").c_str());
  }
  long long listed = 0;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (!StartsWith(line, "  ")) {
      continue;
    }
    ++listed;
    if (line.find("gtest_main.cc") != std::string::npos ||
        line.find_first_of("[]") != std::string::npos) {
      verdict.failures.push_back("the test on the line \"" + line +
                                 "\" would vanish: the GoogleTest module drops a line that holds "
                                 "gtest_main.cc, and lists no name with a bracket");
    }
  }
  if (run.exitStatus != 0 || run.signal != 0) {
    verdict.failures.push_back("the listing " + Status(run));
  } else if (listed == 0) {
    verdict.failures.push_back("it lists no tests (a filter may have removed them all)");
  } else if (listed != planned) {
    verdict.failures.push_back("it listed " + std::to_string(listed) + " test(s), where its " +
                               "record holds " + std::to_string(planned));
  }
  WriteOut(listing, 1);
}

// One test: its record holds that test alone, which ran and passed (or skipped), and its
// program exited with status 0.
void JudgeOneTest(const Run& run, const Options& options, const Proofs& proofs, Verdict& verdict) {
  const std::vector<Record> records = ReadRecords(ReadWhole(proofs.report));
  if (records.size() != 1 || records.front().name != options.test) {
    verdict.failures.push_back("its program " + Status(run) + " and its record holds " +
                               std::to_string(records.size()) + " test(s), where it must hold " +
                               options.test + " alone");
    return;
  }
  const Record& record = records.front();
  if (record.status != "run") {
    verdict.failures.push_back("its record says that it did not run (\"" + record.status + "\")");
  } else if (record.failed) {
    verdict.failures.push_back("it failed, and its program " + Status(run));
  } else if (run.exitStatus != 0) {
    verdict.failures.push_back("its record says that it passed, but its program " + Status(run));
  } else if (record.skipped) {
    verdict.skipped = true;
    // GoogleTest's message is "FILE:LINE", then the reason on the lines after it.
    verdict.skipReason = record.skipReason + " ";
  }
}

// A skip may claim only what this build lacks by nature; under CI, nothing else may skip.
void JudgeSkip(const Options& options, Verdict& verdict) {
  if (!verdict.skipped) {
    return;
  }
  std::string claim;
  const std::string mark = std::string(corvinade::test::kByNatureMark) + " ";
  const std::size_t at = verdict.skipReason.find(mark);
  if (at != std::string::npos) {
    const std::size_t start = at + mark.size();
    claim = verdict.skipReason.substr(start, verdict.skipReason.find(']', start) - start);
  }
  const auto& lacking = options.lacking;
  if (!claim.empty() && std::find(lacking.begin(), lacking.end(), claim) == lacking.end()) {
    verdict.failures.push_back("it skipped for want of " + claim +
                               " and claims that this machine lacks it by nature, but this "
                               "build has it (its declaration in tests/harness/requirements.cmake "
                               "says which builds lack it)");
  } else if (claim.empty() && InContinuousIntegration()) {
    verdict.failures.push_back(
        "CI is set, and this part of the suite must run here, but cannot: it skipped: " +
        verdict.skipReason + "(under CI only what the build lacks by nature may skip)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::string subject = options.kind == Kind::Listing ? "listing"
                              : options.test.empty()        ? options.command.front()
                                                            : options.test;
  // The interruptions wait until the executor takes them, and so does a child's end, which
  // wakes it; CTest's end is one of the interruptions.
  sigset_t blocked = Interruptions();
  sigaddset(&blocked, SIGCHLD);
  const pid_t parent = ::getppid();
  Proofs proofs;
  if (::sigprocmask(SIG_BLOCK, &blocked, &originalMask) != 0 ||
      ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 ||
      !proofs.Make()) {
    Say("FAILED: " + subject + ": cannot set up: " + std::strerror(errno) + ".");
    return kFailed;
  }
  if (::getppid() != parent) {
    ::raise(SIGTERM);  // CTest ended before the executor asked to hear of it
  }
  std::vector<std::string> command;
  std::vector<std::string> env;
  PrepareCommand(options, proofs, command, env);
  const Run run = RunCommand(options, command, env, proofs);
  // What the Wine wrapper said of the starts that it made again.
  WriteOut(ReadWhole(proofs.restarts), 2);
  if (run.interruption != 0) {
    KillEverythingBelow();
    Say("FAILED: " + subject + ": the test run was interrupted (" + ::strsignal(run.interruption) +
        "), and everything that the test started was ended.");
    return kFailed;
  }

  Verdict verdict;
  bool premature = false;
  const std::string prematureContents = ReadWhole(proofs.premature, premature);
  if (!run.cannotStart.empty()) {
    verdict.failures.push_back(run.cannotStart);
  } else if (options.kind != Kind::Command && premature) {
    verdict.failures.push_back(
        "its program " + Status(run) + " " +
        (prematureContents == kNotStarted
             ? "before it started its tests"
             : "before its tests had ended: it exited or crashed in the middle of a test"));
  } else if (options.kind == Kind::Listing) {
    JudgeListing(run, proofs, verdict);
  } else if (options.kind == Kind::OneTest) {
    JudgeOneTest(run, options, proofs, verdict);
  } else if (run.exitStatus != 0) {
    verdict.failures.push_back("it " + Status(run));
  } else if (access(proofs.skipFile.c_str(), F_OK) == 0) {
    verdict.skipped = true;
    verdict.skipReason = ReadWhole(proofs.skipFile);
  } else if (access(proofs.passedFile.c_str(), F_OK) != 0) {
    verdict.failures.push_back(
        "it exited with status 0 without saying that it reached its end (a check script's "
        "last line is corvinade_check_passed(); another command's last step writes the file "
        "named by CORVINADE_PASSED_FILE)");
  }
  if (options.kind != Kind::Listing) {
    const std::map<pid_t, std::string> left = EndEverythingBelow();
    if (!left.empty()) {
      std::string list;
      for (const auto& [pid, name] : left) {
        list += "\n             " + std::to_string(pid) + ": " + name;
      }
      verdict.failures.push_back(
          "it left " + std::to_string(left.size()) +
          " process(es) that it started running, and they were killed:" + list);
    }
  }
  JudgeSkip(options, verdict);
  for (const std::string& why : verdict.failures) {
    Say("FAILED: " + subject + ": " + why + ".");
  }
  if (!verdict.failures.empty()) {
    return kFailed;
  }
  return verdict.skipped ? kSkipped : kPassed;
}
