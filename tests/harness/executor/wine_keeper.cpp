// corvinade_wine_keeper: what owns the Wine that the Wine wrapper (tests/harness/wine/
// run-under-wine.sh.in) starts, so that every process of it is known by its pid and ends in
// a bounded time, named where it will not. It is a subreaper: what a step starts and
// leaves (a Wine server that detached, the helpers that wineboot started) comes back to it.
//
//   corvinade_wine_keeper run SECONDS STEP -- COMMAND...
//       Runs COMMAND, with a time limit. Its status is COMMAND's; what COMMAND left running
//       is left to the process above (the test executor, another keeper). At the limit, or
//       when the keeper is interrupted, it ends everything below it and fails (124, or
//       128 + the signal), saying, at the limit, "run-under-wine.sh: STEP did not end
//       within SECONDS s; it was running: PID: COMMAND LINE; ...; all of it was ended".
//
//   corvinade_wine_keeper serve RECORD REPORT STARTER SECONDS -- STEP...
//       The keeper of a test run's Wine. It runs "STEP prepare" (the prefix made whole,
//       under the prefix's lock), starts "STEP server" (which becomes the run's Wine server,
//       in the foreground: its pid is the keeper's child's) and runs "STEP helpers" (Wine's
//       helpers, started beneath the keeper), all within SECONDS; then it writes RECORD
//       ("KEEPER_PID KEEPER_START SERVER_PID STARTER_PID") and the command that started it
//       ends, with the steps' words and status. The keeper goes on, in a session of its own,
//       until the process STARTER (CTest) ends (it holds a pidfd of it: no polling), it is
//       signalled (SIGTERM, SIGINT, SIGHUP: the stop step sends SIGTERM), or the command
//       that started it is killed before it is ready; then it takes RECORD away, ends
//       everything it owns, the server first, and exits. SIGUSR1 ends the run's Wine but keeps
//       the keeper and RECORD, so that the rest of the run knows that its server is gone: a
//       test whose program found the server not answering sends it. What the keeper says
//       once it is ready goes to REPORT, which the stop step prints.
//
//   corvinade_wine_keeper stop RECORD REPORT SECONDS
//       The stop step: signals the run's keeper and waits, SECONDS at most, for it to end
//       (a pidfd of it: no polling); prints REPORT. Fails where the keeper did not end, or
//       something it owned would not; a keeper that had been killed is said, and what it left
//       is for "sweep".
//
//   corvinade_wine_keeper sweep SECONDS PREFIX PROGRAM...
//       The last net, for what a run that was killed with its keeper left behind: ends every
//       process whose environment holds WINEPREFIX=PREFIX and whose executable file is one
//       of PROGRAM (Wine's own, resolved), and names each one. Fails, naming it, where one
//       will not end.
//
// SECONDS is whole or has decimals ("90", "0.3"), and is said as it is written.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/harness/executor/process_tree.h"

namespace {

using corvinade::harness::CommandLine;
using corvinade::harness::Descendants;
using corvinade::harness::EndEverythingBelow;
using corvinade::harness::NowMilliseconds;
using corvinade::harness::ReadFile;
using corvinade::harness::StartedAt;
using corvinade::harness::WaitForNoChildren;
using corvinade::harness::WriteAll;

constexpr int kTimedOut = 124;
// How long what the keeper owns has to end once asked (SIGTERM), then once killed.
constexpr long long kAskMilliseconds = 3000;
constexpr long long kKillMilliseconds = 2000;
// How long the Wine processes of a run take to end once their server has killed them (20 ms
// here): what is still there then is ended by the keeper.
constexpr long long kSettleMilliseconds = 200;

// A time limit as the wrapper gives it, in seconds, whole or with decimals ("90", "0.3"): as
// written, for what the keeper says, and in milliseconds.
struct Seconds {
  std::string text;
  long long milliseconds = -1;  // -1: not a time
};

Seconds ParseSeconds(const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  Seconds parsed{text};
  if (!text.empty() && *end == '\0' && seconds >= 0 && seconds < 1e9) {
    parsed.milliseconds = std::llround(seconds * 1000);
  }
  return parsed;
}

void Say(int to, const std::string& line) {
  WriteAll(to, "run-under-wine.sh: " + line + "\n");
}

int PidFd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// "PID: COMMAND LINE; ..." for each process.
std::string Listed(const std::map<pid_t, std::string>& processes) {
  std::string list;
  for (const auto& [pid, line] : processes) {
    list += (list.empty() ? "" : "; ") + std::to_string(pid) + ": " + line;
  }
  return list.empty() ? "nothing" : list;
}

void SayWillNotEnd(int to, const std::map<pid_t, std::string>& left) {
  for (const auto& [pid, line] : left) {
    Say(to, "process " + std::to_string(pid) + " will not end, even killed: " + line);
  }
}

// The signals that the keeper takes through its signalfd, and which its children start
// without: those that end a run, SIGUSR1 (serve), and a child's end.
sigset_t TakenSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGCHLD}) {
    sigaddset(&set, signal);
  }
  return set;
}
sigset_t originalMask;

// Starts COMMAND as a child, with the signal mask that the keeper inherited, its input from
// /dev/null and its output and errors to `output` (or the keeper's own, where it is -1).
pid_t Start(const std::vector<std::string>& command, int output) {
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // Whatever started the keeper may have ignored them (a shell's background job ignores
    // SIGINT): the server must take the SIGINT that ends it.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
      ::signal(signal, SIG_DFL);
    }
    ::sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    if (output >= 0) {
      ::dup2(output, 1);
      ::dup2(output, 2);
    }
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "corvinade_wine_keeper: cannot start %s: %s\n", argv[0],
                 std::strerror(errno));
    ::_exit(127);
  }
  return child;
}

int StatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a wait ended with.
struct Event {
  enum Kind { ChildEnded, TimedOut, Signalled, StarterEnded } kind = TimedOut;
  int signal = 0;
  int status = 0;  // ChildEnded: the status of the child waited for
};

// Waits until `child` ends (reaping every other child that ends meanwhile, and telling of
// `server`'s end in `serverEnded`), `until` (a NowMilliseconds() time; LLONG_MAX: no limit)
// passes, a signal other than SIGCHLD comes, or `starter` (a pidfd, or -1) ends.
Event WaitFor(int signals, int starter, pid_t child, long long until, pid_t server = 0,
              int* serverStatus = nullptr) {
  for (;;) {
    for (;;) {
      int status = 0;
      const pid_t ended = ::waitpid(-1, &status, WNOHANG);
      if (ended <= 0) {
        break;
      }
      if (ended == server && serverStatus != nullptr) {
        *serverStatus = status;
      }
      if (ended == child) {
        Event event;
        event.kind = Event::ChildEnded;
        event.status = StatusOf(status);
        return event;
      }
    }
    pollfd watched[2] = {{signals, POLLIN, 0}, {starter, POLLIN, 0}};
    const long long left = until == LLONG_MAX ? -1 : until - NowMilliseconds();
    if (until != LLONG_MAX && left <= 0) {
      return Event{};
    }
    const int ready = ::poll(watched, starter >= 0 ? 2 : 1,
                             left < 0 ? -1 : static_cast<int>(std::min(left, 1LL << 30)));
    if (ready < 0 && errno != EINTR) {
      return Event{};
    }
    if (starter >= 0 && (watched[1].revents & POLLIN) != 0) {
      Event event;
      event.kind = Event::StarterEnded;
      return event;
    }
    if ((watched[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) == sizeof info &&
          static_cast<int>(info.ssi_signo) != SIGCHLD) {
        Event event;
        event.kind = Event::Signalled;
        event.signal = static_cast<int>(info.ssi_signo);
        return event;
      }
    }
  }
}

bool SetUp(int& signals) {
  const sigset_t taken = TakenSignals();
  if (::sigprocmask(SIG_BLOCK, &taken, &originalMask) != 0 ||
      ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    return false;
  }
  signals = ::signalfd(-1, &taken, SFD_CLOEXEC);
  return signals >= 0;
}

// ---- run --------------------------------------------------------------------------------

int Run(const Seconds& seconds, const std::string& step, const std::vector<std::string>& command) {
  int signals = -1;
  if (!SetUp(signals)) {
    Say(2, "the keeper of " + step + " cannot set up: " + std::strerror(errno));
    return 1;
  }
  const pid_t child = Start(command, -1);
  if (child < 0) {
    Say(2, "cannot start " + step + ": " + std::strerror(errno));
    return 1;
  }
  const Event event = WaitFor(signals, -1, child, NowMilliseconds() + seconds.milliseconds);
  if (event.kind == Event::ChildEnded) {
    return event.status;
  }
  std::map<pid_t, std::string> found;
  const std::map<pid_t, std::string> left =
      EndEverythingBelow(SIGTERM, kAskMilliseconds, kKillMilliseconds, &found);
  if (event.kind == Event::Signalled) {
    // Interrupted with the script that runs it: it ends what it ran, without a word.
    SayWillNotEnd(2, left);
    return 128 + event.signal;
  }
  // printf-like escapes are not taken: a Windows path's backslashes stay as they are.
  Say(2, step + " did not end within " + seconds.text + " s; it was running: " + Listed(found) +
             "; all of it was ended");
  SayWillNotEnd(2, left);
  return kTimedOut;
}

// ---- serve ------------------------------------------------------------------------------

struct Serve {
  std::string record, report;
  pid_t starter = 0;
  Seconds seconds;
  std::vector<std::string> step;
};

// Ends everything that the keeper owns: the server first, with SIGINT, as "wineserver -k"
// does (it kills every Wine process of its own at once, writes the prefix's registry and
// ends: 0.6 s here), then whatever is still there. Says, on `to`, each process that will not
// end; false then.
bool EndWhatItOwns(pid_t server, int to) {
  if (server > 0) {
    // A stopped server takes the signal once it is continued.
    ::kill(server, SIGINT);
    ::kill(server, SIGCONT);
    corvinade::harness::WaitForChild(server, kAskMilliseconds);
  }
  // Every Wine process ends once its server has: what is left of them ends by itself.
  if (WaitForNoChildren(kSettleMilliseconds)) {
    return true;
  }
  const std::map<pid_t, std::string> left =
      EndEverythingBelow(SIGTERM, kAskMilliseconds, kKillMilliseconds, nullptr);
  SayWillNotEnd(to, left);
  return left.empty();
}

std::string Ended(int status) {
  return WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                           : std::string("was ended by signal ") + ::strsignal(WTERMSIG(status));
}

int ServeRun(const Serve& serve, int toStarter) {
  int signals = -1;
  const int starter = PidFd(serve.starter);
  if (!SetUp(signals) || starter < 0) {
    Say(toStarter,
        std::string("the keeper of the test run's Wine cannot set up: ") + std::strerror(errno));
    return 1;
  }
  const long long until = NowMilliseconds() + serve.seconds.milliseconds;
  // What a step says goes to a file, which is copied to the start step's output once the
  // step has ended: a helper that inherited a pipe would hold it open for as long as it runs.
  const std::string saidPath = serve.report + ".step";
  pid_t server = 0;
  int serverStatus = -1;
  // Runs a step to its end; false, having said why, where it did not end well.
  auto runStep = [&](const std::string& name, const std::string& what) {
    const int said = ::open(saidPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    std::vector<std::string> command = serve.step;
    command.push_back(name);
    const pid_t child = Start(command, said);
    ::close(said);
    const Event event = WaitFor(signals, starter, child, until, server, &serverStatus);
    WriteAll(toStarter, ReadFile(saidPath));
    if (event.kind == Event::ChildEnded) {
      if (event.status != 0) {
        Say(toStarter, what + " failed (status " + std::to_string(event.status) + ")");
      }
      return event.status == 0;
    }
    std::map<pid_t, std::string> found;
    const std::map<pid_t, std::string> left =
        EndEverythingBelow(SIGTERM, kAskMilliseconds, kKillMilliseconds, &found);
    if (event.kind == Event::TimedOut) {
      Say(toStarter, what + " did not end within the start's " + serve.seconds.text +
                         " s; it was running: " + Listed(found) + "; all of it was ended");
    } else {
      Say(toStarter, what + " was interrupted (" +
                         (event.kind == Event::StarterEnded ? std::string("the test run ended")
                                                            : ::strsignal(event.signal)) +
                         "); all of it was ended");
    }
    SayWillNotEnd(toStarter, left);
    return false;
  };
  // A start that failed ends what it started, and takes away the claim that its first step
  // wrote in RECORD (its number, then "starting").
  auto failed = [&]() {
    EndWhatItOwns(server, toStarter);
    if (ReadFile(serve.record).rfind(std::to_string(::getpid()) + " ", 0) == 0) {
      std::remove(serve.record.c_str());
    }
    return 1;
  };
  if (!runStep("prepare", "making the prefix whole")) {
    return failed();
  }
  {
    const int log =
        ::open((serve.report + ".server").c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    std::vector<std::string> command = serve.step;
    command.push_back("server");
    server = Start(command, log);
    ::close(log);
  }
  if (server < 0) {
    Say(toStarter, std::string("cannot start the run's Wine server: ") + std::strerror(errno));
    return failed();
  }
  if (!runStep("helpers", "starting Wine's helpers")) {
    return failed();
  }
  if (serverStatus != -1) {
    Say(toStarter, "the test run's Wine server (pid " + std::to_string(server) + ") " +
                       Ended(serverStatus) +
                       " as the run started; it said: " + ReadFile(serve.report + ".server"));
    return failed();
  }
  // Ready: the record, then the word; from here, the keeper says what it has to in REPORT.
  const std::string record = std::to_string(::getpid()) + " " + StartedAt(::getpid()) + " " +
                             std::to_string(server) + " " + std::to_string(serve.starter);
  {
    const std::string partial = serve.record + ".new";
    const int file = ::open(partial.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    WriteAll(file, record + "\n");
    ::close(file);
    if (::rename(partial.c_str(), serve.record.c_str()) != 0) {
      Say(toStarter, "cannot write " + serve.record + ": " + std::strerror(errno));
      return failed();
    }
  }
  const int report = ::open(serve.report.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  ::prctl(PR_SET_PDEATHSIG, 0);
  WriteAll(toStarter, "ready\n");
  ::close(toStarter);

  std::string why;
  for (;;) {
    const Event event = WaitFor(signals, starter, 0, LLONG_MAX, server, &serverStatus);
    if (serverStatus != -1 && server > 0) {
      Say(report, "the test run's Wine server (pid " + std::to_string(server) + ") " +
                      Ended(serverStatus) + " during the run");
      server = 0;
    }
    if (event.kind == Event::StarterEnded) {
      why = "the test run ended without its stop step";
      break;
    }
    if (event.kind != Event::Signalled) {
      continue;
    }
    if (event.signal == SIGUSR1) {
      // A test found the server not answering: the run's Wine goes, the record stays.
      Say(report, "the test run's Wine was ended, as a test asked: its server did not answer");
      EndWhatItOwns(server, report);
      server = 0;
      continue;
    }
    why = event.signal == SIGTERM
              ? ""
              : std::string("the keeper was interrupted (") + ::strsignal(event.signal) + ")";
    break;
  }
  if (!why.empty()) {
    Say(report, why + "; the run's Wine was ended");
  }
  // The record goes first: a program outside the run that used its server, which the
  // server's end ends, then knows that the run ended.
  if (ReadFile(serve.record) == record + "\n") {
    std::remove(serve.record.c_str());
  }
  const bool ended = EndWhatItOwns(server, report);
  WriteAll(report, ended ? "ended\n" : "ended, but not all of it\n");
  return ended ? 0 : 1;
}

int ServeCommand(const Serve& serve) {
  int words[2];
  if (::pipe2(words, O_CLOEXEC) != 0) {
    return 1;
  }
  const pid_t parent = ::getpid();
  const pid_t keeper = ::fork();
  if (keeper < 0) {
    return 1;
  }
  if (keeper == 0) {
    ::close(words[0]);
    // A session of its own, so that the signal that ends the run's CTest (Ctrl-C to its
    // group) reaches the keeper only through CTest's end; until it is ready, the end of the
    // command that started it ends it.
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
      ::_exit(1);
    }
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::_exit(ServeRun(serve, words[1]));
  }
  ::close(words[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = ::read(words[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno != EINTR) {
      break;
    }
    if (got > 0) {
      said.append(buffer, static_cast<std::size_t>(got));
    }
  }
  const bool ready = said.size() >= 6 && said.compare(said.size() - 6, 6, "ready\n") == 0;
  if (ready) {
    said.resize(said.size() - 6);
  } else {
    ::waitpid(keeper, nullptr, 0);
  }
  WriteAll(2, said);
  return ready ? 0 : 1;
}

// ---- stop -------------------------------------------------------------------------------

int Stop(const std::string& recordPath, const std::string& reportPath, const Seconds& seconds) {
  const std::string record = ReadFile(recordPath);
  if (record.empty()) {
    return 0;  // no run's keeper: nothing to stop
  }
  long keeper = 0;
  char start[32] = {0};
  if (std::sscanf(record.c_str(), "%ld %31s", &keeper, start) != 2) {
    Say(2, "the test run's record " + recordPath + " is not one: " + record);
    std::remove(recordPath.c_str());
    return 1;
  }
  const int pidfd = PidFd(static_cast<pid_t>(keeper));
  if (pidfd < 0 || StartedAt(static_cast<pid_t>(keeper)) != start) {
    std::remove(recordPath.c_str());
    Say(2, "the test run's Wine keeper (pid " + std::to_string(keeper) +
               ") had ended without its stop step (it was killed)");
    return 2;  // what it left is for the sweep
  }
  ::kill(static_cast<pid_t>(keeper), SIGTERM);
  pollfd ended{pidfd, POLLIN, 0};
  const long long until = NowMilliseconds() + seconds.milliseconds;
  while (::poll(&ended, 1, static_cast<int>(std::max(0LL, until - NowMilliseconds()))) < 0 &&
         errno == EINTR) {
  }
  const std::string report = ReadFile(reportPath);
  std::string said = report;
  const std::string well = "ended\n";
  const bool endedWell =
      report.size() >= well.size() &&
      report.compare(report.size() - well.size(), well.size(), well) == 0 &&
      (report.size() == well.size() || report[report.size() - well.size() - 1] == '\n');
  if ((ended.revents & POLLIN) == 0) {
    Say(2, "the test run's Wine keeper (pid " + std::to_string(keeper) + ") did not end within " +
               seconds.text + " s of its stop; it was running: " +
               Listed(Descendants(static_cast<pid_t>(keeper))));
    WriteAll(2, said);
    return 1;
  }
  // The keeper's last line says how it ended; the lines before, what happened in the run.
  const std::size_t last = said.rfind('\n', said.size() - 2);
  said = last == std::string::npos ? std::string() : said.substr(0, last + 1);
  WriteAll(2, said);
  return endedWell ? 0 : 1;
}

// ---- sweep ------------------------------------------------------------------------------

int Sweep(const Seconds& seconds, const std::string& prefix,
          const std::vector<std::string>& programs) {
  const std::set<std::string> wine(programs.begin(), programs.end());
  const std::string wanted = "WINEPREFIX=" + prefix;
  std::map<pid_t, int> found;  // pid: its pidfd
  std::map<pid_t, std::string> lines;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != '\0' || pid == ::getpid()) {
        continue;
      }
      const std::string dir = "/proc/" + std::string(entry->d_name);
      char exe[PATH_MAX];
      const ssize_t length = ::readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
      if (length <= 0 || wine.count(std::string(exe, static_cast<std::size_t>(length))) == 0) {
        continue;
      }
      const std::string environment = ReadFile(dir + "/environ");
      bool inPrefix = false;
      for (std::size_t at = 0; at < environment.size() && !inPrefix;) {
        const std::size_t next = environment.find('\0', at);
        inPrefix =
            environment.compare(at, (next == std::string::npos ? environment.size() : next) - at,
                                wanted) == 0;
        at = next == std::string::npos ? environment.size() : next + 1;
      }
      if (inPrefix && corvinade::harness::Runs(static_cast<pid_t>(pid))) {
        found[static_cast<pid_t>(pid)] = PidFd(static_cast<pid_t>(pid));
        lines[static_cast<pid_t>(pid)] = CommandLine(static_cast<pid_t>(pid));
      }
    }
    ::closedir(proc);
  }
  if (found.empty()) {
    return 0;
  }
  Say(2, "ending what a test run of " + prefix +
             " whose keeper was killed left running: " + Listed(lines));
  const long long until = NowMilliseconds() + seconds.milliseconds;
  for (const int signal : {SIGTERM, SIGKILL}) {
    const long long signalUntil =
        signal == SIGTERM ? std::min(until, NowMilliseconds() + kAskMilliseconds) : until;
    for (const auto& [pid, fd] : found) {
      ::kill(pid, signal);
    }
    for (auto it = found.begin(); it != found.end();) {
      pollfd ended{it->second, POLLIN, 0};
      if (it->second < 0 ||
          ::poll(&ended, 1, static_cast<int>(std::max(0LL, signalUntil - NowMilliseconds()))) > 0) {
        ::close(it->second);
        it = found.erase(it);
      } else {
        ++it;
      }
    }
    if (found.empty()) {
      return 0;
    }
  }
  for (const auto& [pid, fd] : found) {
    Say(2,
        "Wine process " + std::to_string(pid) + " of " + prefix + " will not end: " + lines[pid]);
  }
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: corvinade_wine_keeper run SECONDS STEP -- COMMAND...\n"
               "       corvinade_wine_keeper serve RECORD REPORT STARTER SECONDS -- STEP...\n"
               "       corvinade_wine_keeper stop RECORD REPORT SECONDS\n"
               "       corvinade_wine_keeper sweep SECONDS PREFIX PROGRAM...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  auto after = [&](std::size_t at) {
    return at < words.size() && words[at] == "--"
               ? std::vector<std::string>(words.begin() + static_cast<long>(at) + 1, words.end())
               : std::vector<std::string>();
  };
  auto seconds = [&](std::size_t at) { return ParseSeconds(at < words.size() ? words[at] : ""); };
  const std::string mode = words.empty() ? "" : words[0];
  if (mode == "run" && words.size() > 4 && seconds(1).milliseconds >= 0 && !after(3).empty()) {
    return Run(seconds(1), words[2], after(3));
  }
  if (mode == "serve" && words.size() > 6 && seconds(4).milliseconds >= 0 && !after(5).empty()) {
    return ServeCommand(Serve{words[1], words[2], static_cast<pid_t>(std::atol(words[3].c_str())),
                              seconds(4), after(5)});
  }
  if (mode == "stop" && words.size() == 4 && seconds(3).milliseconds >= 0) {
    return Stop(words[1], words[2], seconds(3));
  }
  if (mode == "sweep" && words.size() >= 4 && seconds(1).milliseconds >= 0) {
    return Sweep(seconds(1), words[2], std::vector<std::string>(words.begin() + 3, words.end()));
  }
  return Usage();
}
