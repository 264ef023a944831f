// corvinade_test_launcher: CTest starts every test through it, and its exit status is the
// test's verdict: 0 passed, 77 skipped (CTest's SKIP_RETURN_CODE), 1 failed, with a line
// "[ VERDICT  ] ..." that says why. It runs on the machine that runs the tests (Linux), in
// front of the emulator where there is one (qemu-aarch64, or the Wine wrapper).
//
//   corvinade_test_launcher --test=NAME [OPTIONS] -- PROGRAM [ARGUMENTS...]
//   corvinade_test_launcher --listing [OPTIONS] -- PROGRAM [ARGUMENTS...]
//   corvinade_test_launcher [--fixture] [OPTIONS] -- COMMAND [ARGUMENTS...]
//
//   --restart-unstarted    restart what Wine failed to start (below)
//   --lacking=NAME,...     the by-nature requirements that this build lacks
//   --backstop=SECONDS     a backstop shorter than kBackstopSeconds (for the self-tests)
//   --proofs-in=FOLDER     where to make its folder for the test's records (for the self-tests)
//
// The CMake code that adds a test says which it is. A test passes only on its own word that
// it reached its end:
// - One test of a GoogleTest program (--test=NAME), or its listing (--listing): GoogleTest
//   removes TEST_PREMATURE_EXIT_FILE when its tests have ended, so a file left behind means
//   an exit or a crash in the middle, whatever the status; and its XML record
//   (--gtest_output=xml:) holds that test alone, which passed, or holds at least one test
//   for a listing, which the launcher prints for CTest: a plan line "[ PLAN     ] N", the
//   number of tests that the record holds, then "[ LISTED   ] Suite.Test" for each.
// - Any other command: status 0 and the file named by CORVINADE_PASSED_FILE written as its
//   last step; it is a skip when it wrote its reason to CORVINADE_SKIP_FILE instead.
// A skip for want of a by-nature requirement ("[by nature: NAME]") that the build does not
// say it lacks fails; with CI set, so does every skip but one for want of what it lacks.
// No process that the command started outlives it: the launcher is a subreaper
// (PR_SET_CHILD_SUBREAPER), so everything orphaned below it comes back to it, and what still
// runs kSettleSeconds after the command has ended is named, killed, and fails the test. A
// --fixture (the Wine server) and a listing leave what they start to the tests that share
// it. The backstop, kBackstopSeconds, covers all the starts together; a signal to the
// launcher ends the command too.
// --restart-unstarted: Wine now and then fails to start a program under load: status 1,
// nothing printed. A GoogleTest program that ended so, and provably never started its tests
// (the premature-exit file still holds what the launcher wrote there), is started again,
// twice at most, and each restart is printed. Nothing else is ever restarted.
// Each of these rules has a self-test (tests/harness/self_tests/self_tests.cmake) that breaks
// it on purpose; docs/testing.md lists them.

#include <dirent.h>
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

#include "tests/harness/harness.h"

extern char** environ;

namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kSkipped = 77;
constexpr int kMostStarts = 3;
// What the launcher writes into the premature-exit file before the program starts; GoogleTest
// overwrites it when it starts its tests.
constexpr char kNotStarted[] = "not started: written by corvinade_test_launcher\n";

enum class Kind { Command, ListTests, OneTest };

struct Options {
  Kind kind = Kind::Command;
  std::string test;  // with Kind::OneTest
  bool fixture = false;
  bool restartUnstarted = false;
  // The by-nature requirements of tests/harness/requirements.cmake that this build lacks, as
  // the build decided them when it was configured.
  std::vector<std::string> lacking;
  int backstopSeconds = corvinade::test::kBackstopSeconds;
  // Where the folder for the test's records is made: TMPDIR, or /tmp, unless told.
  std::string proofsIn;
  std::vector<std::string> command;
};

std::string subject;  // what the verdict names: the test, the listing or the command

void Say(const std::string& line) {
  const std::string text = std::string(corvinade::test::kText_verdict) + " " + line + "\n";
  if (::write(2, text.data(), text.size()) < 0) {
    // Nothing else can be done.
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "corvinade_test_launcher: %s\nusage: corvinade_test_launcher [--test=NAME | "
               "--listing | --fixture] [--restart-unstarted] [--lacking=NAME,...] "
               "[--backstop=SECONDS] [--proofs-in=FOLDER] -- COMMAND [ARGUMENTS...]\n",
               why);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--") {
      ++at;
      break;
    }
    if (StartsWith(option, "--test=")) {
      options.kind = Kind::OneTest;
      options.test = option.substr(std::strlen("--test="));
    } else if (option == "--listing") {
      options.kind = Kind::ListTests;
    } else if (option == "--fixture") {
      options.fixture = true;
    } else if (option == "--restart-unstarted") {
      options.restartUnstarted = true;
    } else if (StartsWith(option, "--lacking=")) {
      std::stringstream names(option.substr(std::strlen("--lacking=")));
      for (std::string name; std::getline(names, name, ',');) {
        if (!name.empty()) {
          options.lacking.push_back(name);
        }
      }
    } else if (StartsWith(option, "--proofs-in=")) {
      options.proofsIn = option.substr(std::strlen("--proofs-in="));
    } else if (StartsWith(option, "--backstop=")) {
      options.backstopSeconds = std::atoi(option.c_str() + std::strlen("--backstop="));
      if (options.backstopSeconds <= 0) {
        Usage("--backstop takes a number of seconds");
      }
    } else {
      Usage(("unknown option " + option).c_str());
    }
  }
  for (; at < argc; ++at) {
    options.command.emplace_back(argv[at]);
  }
  if (options.command.empty()) {
    Usage("no command");
  }
  return options;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadWhole(const std::string& path, bool& exists) {
  std::ifstream file(path, std::ios::binary);
  exists = static_cast<bool>(file);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// ---- The processes below the launcher ---------------------------------------------------

// Every process of this machine that descends from the launcher and has not ended, with
// its command line, read from /proc.
std::map<pid_t, std::string> RunningDescendants() {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') {
        continue;
      }
      bool exists = false;
      const std::string stat = ReadWhole("/proc/" + std::string(entry->d_name) + "/stat", exists);
      // "pid (name) state ppid ...": the name may hold anything, so the last ')' ends it.
      const std::size_t close = stat.rfind(')');
      if (!exists || close == std::string::npos || close + 4 >= stat.size()) {
        continue;
      }
      const char state = stat[close + 2];
      if (state == 'Z' || state == 'X') {
        continue;
      }
      parents[static_cast<pid_t>(pid)] =
          static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
      std::string line = ReadWhole("/proc/" + std::string(entry->d_name) + "/cmdline", exists);
      for (char& c : line) {
        c = c == '\0' ? ' ' : c;
      }
      while (!line.empty() && line.back() == ' ') {
        line.pop_back();
      }
      if (line.empty()) {
        line = "(" + stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) + ")";
      }
      names[static_cast<pid_t>(pid)] = line.size() > 160 ? line.substr(0, 157) + "..." : line;
    }
    ::closedir(proc);
  }
  std::map<pid_t, std::string> descendants;
  const pid_t self = ::getpid();
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents) {
      if (descendants.count(pid) == 0 && (parent == self || descendants.count(parent) != 0)) {
        descendants[pid] = names[pid];
        grew = true;
      }
    }
  }
  return descendants;
}

void ReapWhatHasEnded() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Gives what runs below the launcher kSettleSeconds to end by itself, then kills every
// process still there until none is left, and returns those that it found. Processes whose
// parents are killed come back to the launcher, the subreaper, and are killed in the next
// round.
std::map<pid_t, std::string> EndEverythingBelow() {
  // Everything below the subreaper that outlives its parent comes back to it: with no
  // child left, nothing runs below it, and /proc need not be read.
  for (int waited = 0;; waited += 10) {
    ReapWhatHasEnded();
    if (::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) {
      return {};
    }
    if (waited >= corvinade::test::kSettleSeconds * 1000) {
      break;
    }
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  const std::map<pid_t, std::string> found = RunningDescendants();
  std::map<pid_t, std::string> left = found;
  for (int round = 0; !left.empty(); ++round) {
    if (round == 500) {  // 5 s
      for (const auto& [pid, name] : left) {
        Say("could not end process " + std::to_string(pid) + ": " + name);
      }
      break;
    }
    for (const auto& process : left) {
      ::kill(process.first, SIGKILL);
    }
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
    ReapWhatHasEnded();
    left = RunningDescendants();
  }
  ReapWhatHasEnded();
  return found;
}

// ---- One run of the command -----------------------------------------------------------

struct Run {
  bool ended = false;         // false: it could not start, or the backstop or a signal ended it
  int exitStatus = -1;        // when it exited
  int signal = 0;             // the signal that ended it, if one did
  std::string cannotStart;    // why it could not be started
  std::string interruptedBy;  // what ended it before it ended by itself
};

sigset_t Handled() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&set, s);
  }
  return set;
}

// Runs the command until it ends or `due` (CLOCK_MONOTONIC), the end of the backstop of
// `backstopSeconds`, passes. With `output`, its standard output and error go to those two
// files instead of the launcher's own.
Run RunOnce(const std::vector<std::string>& command, const std::vector<std::string>& env,
            const timespec& due, int backstopSeconds, const int* output) {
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

  const sigset_t handled = Handled();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &handled, &previous);
  Run run;
  const pid_t child = ::fork();
  if (child < 0) {
    run.cannotStart = "cannot start " + command.front() + ": " + std::strerror(errno);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return run;
  }
  if (child == 0) {
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    // Should the launcher itself be killed (CTest's own timeout), the command ends too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (output != nullptr) {
      ::dup2(output[0], 1);
      ::dup2(output[1], 2);
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    const std::string text = std::string(corvinade::test::kText_verdict) + " cannot start " +
                             command.front() + ": " + std::strerror(errno) + "\n";
    if (::write(2, text.data(), text.size()) < 0) {
    }
    ::_exit(127);
  }

  while (!run.ended) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (due.tv_sec - now.tv_sec) * 1000000000LL + (due.tv_nsec - now.tv_nsec);
    if (left <= 0) {
      run.interruptedBy = std::string("it ") + corvinade::test::kText_notEndedWithin + " " +
                          std::to_string(backstopSeconds) + " s";
      break;
    }
    const timespec wait{static_cast<time_t>(left / 1000000000LL),
                        static_cast<long>(left % 1000000000LL)};
    siginfo_t info{};
    const int got = ::sigtimedwait(&handled, &info, &wait);
    if (got < 0) {
      continue;  // EAGAIN (the time is up, checked above) or EINTR
    }
    if (got != SIGCHLD) {
      run.interruptedBy = std::string(corvinade::test::kText_gotSignal) + " " + ::strsignal(got);
      break;
    }
    // The command, or a process orphaned below the launcher, has ended.
    int status = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      if (pid == child) {
        run.ended = true;
        if (WIFEXITED(status)) {
          run.exitStatus = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
          run.signal = WTERMSIG(status);
        }
      }
    }
  }
  if (!run.ended) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  return run;
}

// ---- GoogleTest's result records ------------------------------------------------------

struct Record {
  std::string name;  // Suite.Test, as --gtest_filter names it
  // "run" where GoogleTest ran it; "notrun" for a disabled test that it was not asked to run.
  std::string status;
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
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::size_t semicolon = raw.find(';', i);
    if (raw[i] != '&' || semicolon == std::string::npos) {
      text += raw[i];
      continue;
    }
    const std::string entity = raw.substr(i + 1, semicolon - i - 1);
    static const std::map<std::string, char> kNamed = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    if (kNamed.count(entity) != 0) {
      text += kNamed.at(entity);
    } else if (entity.size() > 2 && entity[0] == '#' && entity[1] == 'x') {
      text += static_cast<char>(std::strtol(entity.c_str() + 2, nullptr, 16));
    } else if (entity.size() > 1 && entity[0] == '#') {
      text += static_cast<char>(std::strtol(entity.c_str() + 1, nullptr, 10));
    } else {
      text += "&" + entity + ";";
    }
    i = semicolon;
  }
  return text;
}

// Every <testcase> of a GoogleTest XML report, or of its listing (whose test cases name no
// class: their suite is the <testsuite> around them).
std::vector<Record> ReadRecords(const std::string& xml) {
  std::vector<Record> records;
  std::string suite;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const std::size_t tagEnd = xml.find('>', at);
    if (tagEnd == std::string::npos) {
      break;
    }
    const std::string tag = xml.substr(at, tagEnd - at);
    if (tag.rfind("<testsuite ", 0) == 0) {
      suite = Attribute(tag, "name");
      continue;
    }
    if (tag.rfind("<testcase ", 0) != 0) {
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

// How many tests the program's own record of a listing says that it holds: the sum of its
// suites' counts. (The count of the whole, on <testsuites>, ignores a filter.)
long long PlannedTests(const std::string& xml) {
  long long planned = 0;
  for (std::size_t at = xml.find("<testsuite "); at != std::string::npos;
       at = xml.find("<testsuite ", at + 1)) {
    planned += std::atoll(Attribute(xml.substr(at, xml.find('>', at) - at), "tests").c_str());
  }
  return planned;
}

// Whether CI is set to something other than a false word ("", 0, false, no, off).
bool InContinuousIntegration() {
  const char* value = std::getenv("CI");
  std::string ci = value == nullptr ? "" : value;
  for (char& c : ci) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return !(ci.empty() || ci == "0" || ci == "false" || ci == "no" || ci == "off");
}

// The requirement that a skip's reason names as "[by nature: NAME]" (what
// cannot_run_here.h and verdict.cmake write for a by-nature requirement), or "".
std::string ByNatureClaim(const std::string& reason) {
  const std::string mark = std::string(corvinade::test::kText_byNature) + " ";
  const std::size_t at = reason.find(mark);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = at + mark.size();
  return reason.substr(start, reason.find(']', start) - start);
}

std::string Status(const Run& run) {
  return run.signal != 0 ? std::string("was ended by signal ") + ::strsignal(run.signal)
                         : corvinade::test::kText_exited + (" " + std::to_string(run.exitStatus));
}

// The size of a file, or -1 when it cannot be read.
long long FileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// Copies a file to one of the launcher's own descriptors.
void CopyOut(const std::string& path, int to) {
  bool exists = false;
  const std::string text = ReadWhole(path, exists);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = ::write(to, text.data() + done, text.size() - done);
    if (wrote <= 0) {
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
}

long long MillisecondsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
}

// Where the command leaves its proofs: a folder of the launcher's, open to all, because the
// Wine wrapper runs Windows programs as another user.
struct Proofs {
  Proofs() = default;
  Proofs(const Proofs&) = delete;
  Proofs& operator=(const Proofs&) = delete;
  // Whatever happened, the folder goes with the launcher.
  ~Proofs() {
    if (folder.empty()) {
      return;
    }
    for (const std::string& file :
         {premature, report, skipFile, passedFile, output[0], output[1]}) {
      std::remove(file.c_str());
    }
    ::rmdir(folder.c_str());
  }

  std::string folder;      // empty until it is made
  std::string premature;   // GoogleTest's premature-exit file
  std::string report;      // GoogleTest's XML record
  std::string skipFile;    // a command's reason to skip
  std::string passedFile;  // a command's word that it reached its end
  std::string output[2];   // a restartable program's standard output and error

  bool Make(std::string in) {
    if (in.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      in = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
    }
    std::string name = in + "/corvinade-launcher-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
      return false;
    }
    folder = name;
    if (::chmod(folder.c_str(), 0777) != 0) {
      return false;
    }
    premature = folder + "/premature-exit";
    report = folder + "/report.xml";
    skipFile = folder + "/skipped";
    passedFile = folder + "/passed";
    output[0] = folder + "/output";
    output[1] = folder + "/errors";
    return true;
  }
};

// Whether an environment variable ("NAME=value") would change which of a GoogleTest
// program's tests it lists or runs, or how often: GoogleTest takes a flag's default from
// GTEST_<FLAG> (GTEST_FILTER, GTEST_REPEAT, GTEST_FLAGFILE...), shards by GTEST_TOTAL_SHARDS
// and GTEST_SHARD_INDEX, and takes its filter from Bazel's TESTBRIDGE_TEST_ONLY.
bool SelectsTests(const std::string& variable) {
  return StartsWith(variable, "GTEST_") || StartsWith(variable, "TESTBRIDGE_");
}

// The command as it is started, and its environment: the proofs' names, and for a
// GoogleTest program the options that select its test (or its listing) and its record.
void PrepareCommand(const Options& options, const Proofs& proofs, std::vector<std::string>& command,
                    std::vector<std::string>& env) {
  command = options.command;
  std::string ignored;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (SelectsTests(*variable)) {
      const std::string name = std::string(*variable).substr(0, std::strcspn(*variable, "="));
      ignored += (ignored.empty() ? "" : ", ") + name;
    } else if (!StartsWith(*variable, "TEST_PREMATURE_EXIT_FILE=") &&
               !StartsWith(*variable, "CORVINADE_SKIP_FILE=") &&
               !StartsWith(*variable, "CORVINADE_PASSED_FILE=")) {
      env.emplace_back(*variable);
    }
  }
  if (!ignored.empty()) {
    Say(std::string(corvinade::test::kText_ignores) + " " + ignored +
        " from the environment: which tests exist and which one runs is for the build and "
        "CTest to say");
  }
  if (options.kind == Kind::Command) {
    env.push_back("CORVINADE_SKIP_FILE=" + proofs.skipFile);
    env.push_back("CORVINADE_PASSED_FILE=" + proofs.passedFile);
    return;
  }
  env.push_back("TEST_PREMATURE_EXIT_FILE=" + proofs.premature);
  if (options.kind == Kind::OneTest) {
    command.insert(command.end(),
                   {"--gtest_filter=" + options.test, "--gtest_also_run_disabled_tests"});
  } else {
    command.push_back("--gtest_list_tests");
  }
  command.push_back("--gtest_output=xml:" + proofs.report);
}

// What the last start left: how it ended, and the premature-exit file, if it is still there.
struct Outcome {
  Run run;
  bool prematureLeft = false;
  std::string prematureContents;
};

// Runs the command, and with --restart-unstarted starts a GoogleTest program again when it
// failed as Wine fails to start one: status 1, nothing printed, and its tests never started.
// All the starts together have one backstop.
Outcome RunWithRestarts(const Options& options, const std::vector<std::string>& command,
                        const std::vector<std::string>& env, const Proofs& proofs,
                        const std::string& program) {
  using namespace corvinade::test;
  timespec due{};
  ::clock_gettime(CLOCK_MONOTONIC, &due);
  due.tv_sec += options.backstopSeconds;
  const bool gtest = options.kind != Kind::Command;
  const bool restartable = gtest && options.restartUnstarted;
  Outcome outcome;
  for (int start = 1;; ++start) {
    if (gtest) {
      std::remove(proofs.report.c_str());
      const int file =
          ::open(proofs.premature.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
      const bool written = file >= 0 && ::write(file, kNotStarted, sizeof kNotStarted - 1) >= 0 &&
                           ::fchmod(file, 0666) == 0;
      if (file >= 0) {
        ::close(file);
      }
      if (!written) {
        outcome.run.cannotStart = "cannot write " + proofs.premature;
        return outcome;
      }
    }
    int output[2] = {-1, -1};
    for (int i = 0; restartable && i < 2; ++i) {
      output[i] = ::open(proofs.output[i].c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
      if (output[i] < 0) {
        outcome.run.cannotStart = "cannot write " + proofs.output[i];
        if (i == 1) {
          ::close(output[0]);
        }
        return outcome;
      }
    }
    timespec started{};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    outcome.run =
        RunOnce(command, env, due, options.backstopSeconds, restartable ? output : nullptr);
    const long long ran = MillisecondsSince(started);
    for (const int file : output) {
      if (file >= 0) {
        ::close(file);
      }
    }
    const bool printedNothing =
        restartable && FileSize(proofs.output[0]) == 0 && FileSize(proofs.output[1]) == 0;
    if (restartable) {
      CopyOut(proofs.output[0], 1);
      CopyOut(proofs.output[1], 2);
    }
    outcome.prematureContents = ReadWhole(proofs.premature, outcome.prematureLeft);
    const bool neverStarted = outcome.prematureLeft && outcome.prematureContents == kNotStarted;
    const Run& run = outcome.run;
    if (!(restartable && run.ended && run.exitStatus == 1 && printedNothing && neverStarted &&
          start < kMostStarts)) {
      return outcome;
    }
    EndEverythingBelow();
    Say(std::string(kText_restart) + " " + program + " exited with status 1 and printed nothing, " +
        std::to_string(ran) + " ms after it was started, " + kText_notStarted +
        " (Wine failing to start it, as it does now and then under load); started again, "
        "start " +
        std::to_string(start + 1) + " " + kText_startOf + " " + std::to_string(kMostStarts) + ".");
  }
}

// Why a test failed (empty when it did not), or that it skipped and why.
struct Verdict {
  std::vector<std::string> failures;
  bool skipped = false;
  std::string skipReason;
  std::string skipWhere;  // where a GoogleTest program skipped
};

// A command that ended: it passes on status 0 and its word that it reached its end.
void JudgeCommand(const Run& run, const Proofs& proofs, Verdict& verdict) {
  using namespace corvinade::test;
  bool skipSaid = false;
  bool passSaid = false;
  verdict.skipReason = ReadWhole(proofs.skipFile, skipSaid);
  ReadWhole(proofs.passedFile, passSaid);
  if (run.exitStatus != 0) {
    verdict.failures.push_back(Status(run));
  } else if (skipSaid) {
    verdict.skipped = true;
  } else if (!passSaid) {
    verdict.failures.push_back(
        Status(run) + " " + kText_unsaid +
        ": it returned early, stopped in the middle, or does not end as a check must (a "
        "script's last line is corvinade_check_passed() of tests/harness/verdict.cmake, another "
        "command's last step writes the file named by CORVINADE_PASSED_FILE)");
  }
}

// A listing whose program reached its end: it must name at least one test, and exit with
// status 0. For its readers (listing.cmake) it prints its plan, the number of tests that the
// program's own record counts, then the names that the launcher read from that record.
void JudgeListing(const Run& run, const std::string& xml, const std::string& program,
                  Verdict& verdict) {
  using namespace corvinade::test;
  const std::vector<Record> records = ReadRecords(xml);
  if (records.empty()) {
    verdict.failures.push_back(program + " " + kText_listsNoTests +
                               " (a program of this build must list at least one; a filter may "
                               "have removed them all)");
  }
  if (run.exitStatus != 0) {
    verdict.failures.push_back(program + " " + Status(run));
  }
  if (verdict.failures.empty()) {
    std::string lines = std::string(kText_plan) + " " + std::to_string(PlannedTests(xml)) + "\n";
    for (const Record& r : records) {
      lines += std::string(kText_listed) + " " + r.name + "\n";
    }
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
  }
}

// One test whose program reached its end: its record holds that test and nothing else (what
// it says is then the test's own), which passed (or skipped), and its program exited with
// status 0.
void JudgeOneTest(const Run& run, const std::string& xml, const std::string& test,
                  const std::string& program, Verdict& verdict) {
  using namespace corvinade::test;
  const std::vector<Record> records = ReadRecords(xml);
  if (records.size() != 1 || records.front().name != test) {
    std::string ran;
    for (const Record& r : records) {
      ran += " " + r.name + (r.failed ? " (failed)" : "");
    }
    verdict.failures.push_back(program + " " + Status(run) + " and its record holds " +
                               std::to_string(records.size()) + " test(s)" +
                               (ran.empty() ? std::string() : ":" + ran) + ", " + kText_notAlone +
                               " " + test + " alone");
    return;
  }
  const Record* record = &records.front();
  if (record->status != "run") {
    verdict.failures.push_back(std::string(kText_didNotRun) + " (status \"" + record->status +
                               "\")");
  } else if (record->failed) {
    verdict.failures.push_back(run.exitStatus == 0 ? kText_failedButExited + (" " + Status(run))
                                                   : std::string("it failed"));
  } else if (run.exitStatus != 0) {
    verdict.failures.push_back(
        (record->skipped ? std::string("its record says that it was skipped, but its program")
                         : std::string(kText_passedButExited)) +
        " " + Status(run));
  } else {
    verdict.skipped = record->skipped;
    // GoogleTest's message is "FILE:LINE", then the reason on the lines after it.
    const std::size_t newline = record->skipReason.find('\n');
    verdict.skipReason = newline == std::string::npos ? "" : record->skipReason.substr(newline + 1);
    verdict.skipWhere = " (at " + record->skipReason.substr(0, newline) + ")";
  }
}

// A GoogleTest program that ended: it reached the end of its tests (the premature-exit file
// is gone) and wrote its record; then the listing or the one test is judged on the record.
void JudgeGoogleTest(const Options& options, const Outcome& outcome, const Proofs& proofs,
                     const std::string& program, Verdict& verdict) {
  using namespace corvinade::test;
  // A program that wrote no record holds no test: the checks below say so.
  bool haveReport = false;
  const std::string xml = ReadWhole(proofs.report, haveReport);
  if (outcome.prematureLeft) {
    verdict.failures.push_back(
        program + " " + Status(outcome.run) + " " +
        (outcome.prematureContents == kNotStarted ? kText_notStarted : kText_endedEarly));
  } else if (options.kind == Kind::ListTests) {
    JudgeListing(outcome.run, xml, program, verdict);
  } else {
    JudgeOneTest(outcome.run, xml, options.test, program, verdict);
  }
}

// A skip is a skip, but under CI only what this build lacks by nature may skip; and a test
// that claims that this machine lacks a requirement by nature, where the build has it, has
// failed, CI or not. Only the build says what it lacks (--lacking).
void JudgeSkip(const Options& options, Verdict& verdict) {
  using namespace corvinade::test;
  std::string& reason = verdict.skipReason;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) {
    reason.pop_back();
  }
  if (!verdict.skipped) {
    return;
  }
  const std::string claim = ByNatureClaim(reason);
  const std::vector<std::string>& lacking = options.lacking;
  if (!claim.empty() && std::find(lacking.begin(), lacking.end(), claim) == lacking.end()) {
    std::string names;
    for (const std::string& name : lacking) {
      names += (names.empty() ? "" : ", ") + name;
    }
    verdict.failures.push_back(std::string("it skipped for want of ") + claim + " and " +
                               kText_claimsByNature + verdict.skipWhere +
                               " (the build decides, when it is configured, which by-nature "
                               "requirements of tests/harness/requirements.cmake it lacks: " +
                               (names.empty() ? std::string("none") : names) + ")");
  } else if (claim.empty() && InContinuousIntegration()) {
    verdict.failures.push_back(std::string(kText_ciFailure) + " " +
                               (reason.empty() ? std::string(kText_skippedSilently)
                                               : kText_skippedBecause + (" " + reason)) +
                               verdict.skipWhere +
                               " (under CI only a requirement of tests/harness/requirements.cmake "
                               "that this build lacks by nature may skip)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvinade::test;
  const Options options = ParseOptions(argc, argv);
  std::string program = options.command.front();
  for (const std::string& argument : options.command) {
    if (!StartsWith(argument, "-")) {
      program = argument;  // the last word before the program's own options
    }
  }
  program = BaseName(program);
  subject = options.kind == Kind::OneTest     ? options.test
            : options.kind == Kind::ListTests ? std::string("Listing its tests")
                                              : BaseName(options.command.front());

  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    Say("FAILED: cannot become the subreaper of the test's processes: " +
        std::string(std::strerror(errno)));
    return kFailed;
  }
  Proofs proofs;
  if (!proofs.Make(options.proofsIn)) {
    Say("FAILED: cannot make a folder for the test's records: " +
        std::string(std::strerror(errno)));
    return kFailed;
  }
  std::vector<std::string> command;
  std::vector<std::string> env;
  PrepareCommand(options, proofs, command, env);
  const Outcome outcome = RunWithRestarts(options, command, env, proofs, program);

  Verdict verdict;
  if (!outcome.run.cannotStart.empty()) {
    verdict.failures.push_back(outcome.run.cannotStart);
  } else if (!outcome.run.ended) {
    verdict.failures.push_back(outcome.run.interruptedBy + "; it was killed");
  }
  // What a fixture (the Wine server) starts is for the tests that share it. A listing is no
  // test: what it leaves is what the build shares (the Wine wrapper starts a Wine server that
  // serves the next listings, then ends by itself).
  if (!options.fixture && (options.kind != Kind::ListTests || !outcome.run.ended)) {
    const std::map<pid_t, std::string> left = EndEverythingBelow();
    if (!left.empty()) {
      std::string list;
      for (const auto& [pid, name] : left) {
        list += "\n             " + std::to_string(pid) + ": " + name;
      }
      verdict.failures.push_back("it left " + std::to_string(left.size()) + " " +
                                 kText_leftRunning + ":" + list);
    }
  }
  if (outcome.run.ended && options.kind == Kind::Command) {
    JudgeCommand(outcome.run, proofs, verdict);
  } else if (outcome.run.ended) {
    JudgeGoogleTest(options, outcome, proofs, program, verdict);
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
