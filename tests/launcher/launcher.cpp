// corvinade_test_launcher: CTest starts every test through it, and its exit status is the
// test's verdict. It runs on the machine that runs the tests (Linux), in front of the
// emulator where there is one (qemu-aarch64, or the Wine wrapper).
//
//   corvinade_test_launcher --test=NAME [--restart-unstarted] -- PROGRAM [ARGUMENTS...]
//   corvinade_test_launcher --listing [--restart-unstarted] -- PROGRAM [ARGUMENTS...]
//   corvinade_test_launcher [--fixture] -- COMMAND [ARGUMENTS...]
//
// The CMake code that adds a test says which it is. A test passes only on its own word that
// it reached its end, and where that word is depends on what runs:
// - One test of a GoogleTest program (--test=NAME; the launcher adds the filter): the
//   program reached its end normally, its result record says that test NAME ran and passed,
//   and its exit status is 0. The program is told where to leave both proofs: GoogleTest
//   creates TEST_PREMATURE_EXIT_FILE when it starts its tests and removes it when they have
//   ended, so a file left behind means an exit or a crash in the middle, whatever the
//   status; and --gtest_output=xml: gets the record of every test that ran. A test that the
//   record calls skipped, with status 0, is a skip.
// - The listing of a GoogleTest program (--listing): the same proofs, and the listing must
//   hold at least one test. A program that lists none (or whose every test a filter
//   removed) is an error that names it. The launcher prints the name of each test of the
//   record, "[ LISTED   ] Suite.Test", and those names are the ones CTest gets.
// - Any other command (a cmake -P check, a shell line): it passes only with status 0 and
//   the file named by CORVINADE_PASSED_FILE written, as its last step (a check script's last
//   line is corvinade_check_passed(), tests/verdict.cmake). It is a skip when it wrote its
//   reason to the file named by CORVINADE_SKIP_FILE instead.
// Skips: with CI set in the environment (to anything but 0, false, no or off), a skip is a
// failure unless its reason names a requirement of tests/requirements.cmake whose absence is by the
// machine's nature, "[by nature: NAME]", as CORVINADE_CANNOT_RUN_HERE and
// corvinade_cannot_run_here write it. Without CI, a skip stays a skip, with its reason.
// In every case, no process that the command started outlives it: the launcher is a
// subreaper (PR_SET_CHILD_SUBREAPER), so every process orphaned below it, however it was
// started (fork, posix_spawn, system, a shell's background job, a daemon, a process that
// changed its user), comes back to it. When COMMAND has ended, each one still running is
// named, killed and reaped, and the test fails. --fixture: COMMAND sets up what later tests
// use (a Wine server), so what it starts lives on, and is not the launcher's to end; so
// does what a listing starts (at build time, the Wine wrapper's server for the next ones).
// The launcher stops the command after kBackstopSeconds (tests/deadline.h), all its starts
// together.
//
// --restart-unstarted: Wine now and then fails to start a program under load: it exits with
// status 1 and prints nothing. A GoogleTest program that ended so, and provably never
// started its tests (the premature-exit file still holds what the launcher wrote there), is
// started again, twice at most, and each restart is printed. So that it can tell, the
// launcher holds the program's output in files and copies it out when the program ends.
// Nothing else is ever restarted: a crash before the tests, or a status other than 1, fails.
//
// Exit status: 0 passed, 77 skipped (CTest's SKIP_RETURN_CODE), 1 failed, with a line
// "[ VERDICT  ] ..." that says why.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

#include "tests/deadline.h"
#include "tests/harness.h"
#include "tests/requirements.h"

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
               "--listing | --fixture] [--restart-unstarted] -- COMMAND [ARGUMENTS...]\n",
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

// Kills every process below the launcher until none is left, and returns those that ran
// when it began. Processes whose parents are killed come back to the launcher, the
// subreaper, and are killed in the next round.
std::map<pid_t, std::string> EndEverythingBelow() {
  // Everything below the subreaper that outlives its parent comes back to it: with no
  // child left, nothing runs below it, and /proc need not be read.
  ReapWhatHasEnded();
  if (::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) {
    return {};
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
  bool ended = false;   // false: the backstop or a signal to the launcher ended it
  int exitStatus = -1;  // when it exited
  int signal = 0;       // the signal that ended it, if one did
  std::string interruptedBy;
};

sigset_t Handled() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&set, s);
  }
  return set;
}

// Runs the command until it ends or `due` (CLOCK_MONOTONIC) passes. With `output`, its
// standard output and error go to those two files instead of the launcher's own.
Run RunOnce(const std::vector<std::string>& command, const std::vector<std::string>& env,
            const timespec& due, const int* output) {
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
  const pid_t child = ::fork();
  if (child < 0) {
    Say("FAILED: cannot start " + command.front() + ": " + std::strerror(errno));
    std::exit(kFailed);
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

  Run run;
  while (!run.ended) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (due.tv_sec - now.tv_sec) * 1000000000LL + (due.tv_nsec - now.tv_nsec);
    if (left <= 0) {
      run.interruptedBy =
          "it did not end within " + std::to_string(corvinade::test::kBackstopSeconds) + " s";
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
      run.interruptedBy = std::string("the launcher got signal ") + ::strsignal(got);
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

// Whether CI is set to something other than a false word ("", 0, false, no, off).
bool InContinuousIntegration() {
  const char* value = std::getenv("CI");
  std::string ci = value == nullptr ? "" : value;
  for (char& c : ci) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return !(ci.empty() || ci == "0" || ci == "false" || ci == "no" || ci == "off");
}

// Whether a skip's reason names, as "[by nature: NAME]", a requirement of tests/requirements.cmake
// whose absence is by the machine's nature.
bool SkippedByNature(const std::string& reason) {
  const std::string mark = std::string(corvinade::test::kText_byNature) + " ";
  const std::size_t at = reason.find(mark);
  if (at == std::string::npos) {
    return false;
  }
  const std::size_t start = at + mark.size();
  const std::string name = reason.substr(start, reason.find(']', start) - start);
  for (const corvinade::test::Requirement& requirement : corvinade::test::kRequirements) {
    if (requirement.byNature && name == requirement.name) {
      return true;
    }
  }
  return false;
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

}  // namespace

int main(int argc, char** argv) {
  using namespace corvinade::test;
  const Options options = ParseOptions(argc, argv);
  const Kind kind = options.kind;
  const std::string& filter = options.test;
  std::string program = options.command.front();
  for (const std::string& argument : options.command) {
    if (!StartsWith(argument, "-")) {
      program = argument;  // the last word before the program's own options
    }
  }
  subject = kind == Kind::OneTest     ? filter
            : kind == Kind::ListTests ? std::string("Listing its tests")
                                      : BaseName(options.command.front());

  if (!options.fixture && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    Say("FAILED: cannot become the subreaper of the test's processes: " +
        std::string(std::strerror(errno)));
    return kFailed;
  }

  // A folder for the proofs, open to all: the Wine wrapper runs Windows programs as
  // another user.
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/corvinade-launcher-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr || ::chmod(folder.c_str(), 0777) != 0) {
    Say("FAILED: cannot make a folder for the test's records: " +
        std::string(std::strerror(errno)));
    return kFailed;
  }
  const std::string premature = folder + "/premature-exit";
  const std::string report = folder + "/report.xml";
  const std::string skipFile = folder + "/skipped";
  const std::string passedFile = folder + "/passed";
  const std::string outputFiles[] = {folder + "/output", folder + "/errors"};

  std::vector<std::string> command = options.command;
  std::vector<std::string> env;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!StartsWith(*variable, "TEST_PREMATURE_EXIT_FILE=") &&
        !StartsWith(*variable, "CORVINADE_SKIP_FILE=") &&
        !StartsWith(*variable, "CORVINADE_PASSED_FILE=")) {
      env.emplace_back(*variable);
    }
  }
  if (kind == Kind::Command) {
    env.push_back("CORVINADE_SKIP_FILE=" + skipFile);
    env.push_back("CORVINADE_PASSED_FILE=" + passedFile);
  } else {
    env.push_back("TEST_PREMATURE_EXIT_FILE=" + premature);
    if (kind == Kind::OneTest) {
      command.insert(command.end(),
                     {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"});
    } else {
      command.push_back("--gtest_list_tests");
    }
    command.push_back("--gtest_output=xml:" + report);
  }

  // One backstop for all the starts together.
  timespec due{};
  ::clock_gettime(CLOCK_MONOTONIC, &due);
  due.tv_sec += corvinade::test::kBackstopSeconds;
  const bool restartable = kind != Kind::Command && options.restartUnstarted;
  Run run;
  std::string prematureContents;
  bool prematureLeft = false;
  std::vector<std::string> verdicts;  // why the test failed; empty when it did not
  for (int start = 1;; ++start) {
    if (kind != Kind::Command) {
      std::remove(report.c_str());
      const int file = ::open(premature.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
      if (file < 0 || ::write(file, kNotStarted, sizeof kNotStarted - 1) < 0 ||
          ::fchmod(file, 0666) != 0) {
        Say("FAILED: cannot write " + premature);
        return kFailed;
      }
      ::close(file);
    }
    int output[2] = {-1, -1};
    for (int i = 0; restartable && i < 2; ++i) {
      output[i] = ::open(outputFiles[i].c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
      if (output[i] < 0) {
        Say("FAILED: cannot write " + outputFiles[i]);
        return kFailed;
      }
    }
    timespec started{};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    run = RunOnce(command, env, due, restartable ? output : nullptr);
    const long long ran = MillisecondsSince(started);
    for (const int file : output) {
      if (file >= 0) {
        ::close(file);
      }
    }
    const bool printedNothing =
        restartable && FileSize(outputFiles[0]) == 0 && FileSize(outputFiles[1]) == 0;
    if (restartable) {
      CopyOut(outputFiles[0], 1);
      CopyOut(outputFiles[1], 2);
    }
    prematureContents = ReadWhole(premature, prematureLeft);
    const bool neverStarted = prematureLeft && prematureContents == kNotStarted;
    // Wine's failure to start a program, and nothing else: status 1, nothing printed, and
    // the program's tests never started.
    if (restartable && run.ended && run.signal == 0 && run.exitStatus == 1 && printedNothing &&
        neverStarted && start < kMostStarts) {
      EndEverythingBelow();
      Say(std::string(kText_restart) + " " + BaseName(program) +
          " exited with status 1 and printed nothing, " + std::to_string(ran) +
          " ms after it was started, " + kText_notStarted +
          " (Wine failing to start it, as it does now and then under load); started again, "
          "start " +
          std::to_string(start + 1) + " " + kText_startOf + " " + std::to_string(kMostStarts) +
          ".");
      continue;
    }
    break;
  }

  if (!run.ended) {
    verdicts.push_back(run.interruptedBy + "; it was killed");
  }
  // A listing is no test: what it leaves is what the build shares (the Wine wrapper starts
  // a Wine server that serves the next listings, then ends by itself).
  if (!options.fixture && (kind != Kind::ListTests || !run.ended)) {
    const std::map<pid_t, std::string> left = EndEverythingBelow();
    if (!left.empty()) {
      std::string list;
      for (const auto& [pid, name] : left) {
        list += "\n             " + std::to_string(pid) + ": " + name;
      }
      verdicts.push_back("it left " + std::to_string(left.size()) + " " + kText_leftRunning + ":" +
                         list);
    }
  }

  bool skipped = false;
  std::string skipReason;
  std::string skipWhere;  // where a GoogleTest program skipped
  if (run.ended && kind == Kind::Command && run.signal != 0) {
    verdicts.push_back(Status(run));
  } else if (run.ended && kind == Kind::Command) {
    bool skipSaid = false;
    bool passSaid = false;
    skipReason = ReadWhole(skipFile, skipSaid);
    ReadWhole(passedFile, passSaid);
    if (run.exitStatus != 0) {
      verdicts.push_back(Status(run));
    } else if (skipSaid) {
      skipped = true;
    } else if (!passSaid) {
      verdicts.push_back(
          Status(run) + " " + kText_unsaid +
          ": it returned early, stopped in the middle, or does not end as a check must (a "
          "script's last line is corvinade_check_passed() of tests/verdict.cmake, another "
          "command's last step writes the file named by CORVINADE_PASSED_FILE)");
    }
  } else if (run.ended) {
    bool haveReport = false;
    const std::vector<Record> records = ReadRecords(ReadWhole(report, haveReport));
    if (prematureLeft) {
      verdicts.push_back(BaseName(program) + " " + Status(run) + " " +
                         (prematureContents == kNotStarted ? kText_notStarted : kText_endedEarly));
    } else if (!haveReport) {
      verdicts.push_back(BaseName(program) + " " + Status(run) +
                         " and wrote no record of its tests");
    } else if (kind == Kind::ListTests) {
      if (records.empty()) {
        verdicts.push_back(BaseName(program) + " " + kText_listsNoTests +
                           " (a program of this build must list at least "
                           "one; a filter may have removed them all)");
      }
      if (run.exitStatus != 0) {
        verdicts.push_back(BaseName(program) + " " + Status(run));
      }
      if (verdicts.empty()) {
        // The names that CTest gets (list_tests.cmake): the record's, nothing else.
        std::string names;
        for (const Record& r : records) {
          names += std::string(kText_listed) + " " + r.name + "\n";
        }
        std::fputs(names.c_str(), stdout);
        std::fflush(stdout);
      }
    } else {
      const Record* record = nullptr;
      int named = 0;
      for (const Record& r : records) {
        if (r.name == filter) {
          record = &r;
          ++named;
        }
      }
      if (record == nullptr) {
        verdicts.push_back(BaseName(program) + " " + Status(run) + " and " + kText_noTestNamed +
                           " " + filter + " (" + std::to_string(records.size()) +
                           " other test(s) ran)");
      } else if (named > 1 || records.size() > 1) {
        std::string others;
        for (const Record& r : records) {
          others += r.name == filter ? "" : " " + r.name + (r.failed ? " (failed)" : "");
        }
        verdicts.push_back(BaseName(program) + " reported records beside the test's own:" + others);
      } else if (record->failed) {
        verdicts.push_back(run.exitStatus == 0
                               ? "its record says that it failed, yet its program exited "
                                 "with status 0"
                               : "it failed");
      } else if (run.exitStatus != 0) {
        verdicts.push_back(
            (record->skipped ? std::string("its record says that it was skipped, but its program")
                             : std::string(kText_passedButExited)) +
            " " + Status(run));
      } else {
        skipped = record->skipped;
        // GoogleTest's message is "FILE:LINE", then the reason on the lines after it.
        const std::size_t newline = record->skipReason.find('\n');
        skipReason = newline == std::string::npos ? "" : record->skipReason.substr(newline + 1);
        skipWhere = " (at " + record->skipReason.substr(0, newline) + ")";
      }
    }
  }
  // Under CI, only what this machine cannot run by its nature may be skipped.
  while (!skipReason.empty() && (skipReason.back() == '\n' || skipReason.back() == ' ')) {
    skipReason.pop_back();
  }
  if (skipped && InContinuousIntegration() && !SkippedByNature(skipReason)) {
    verdicts.push_back(std::string(kText_ciFailure) + " " +
                       (skipReason.empty() ? std::string(kText_skippedSilently)
                                           : kText_skippedBecause + (" " + skipReason)) +
                       skipWhere +
                       " (under CI only a requirement of tests/requirements.cmake whose absence "
                       "is by nature may skip)");
  }

  for (const std::string& file : {premature, report, skipFile, passedFile}) {
    std::remove(file.c_str());
  }
  for (const std::string& file : outputFiles) {
    std::remove(file.c_str());
  }
  ::rmdir(folder.c_str());

  if (!verdicts.empty()) {
    for (const std::string& why : verdicts) {
      Say("FAILED: " + subject + ": " + why + ".");
    }
    return kFailed;
  }
  return skipped ? kSkipped : kPassed;
}
