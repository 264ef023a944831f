// The process code that the test executor and the Wine keeper share: both are subreapers
// (PR_SET_CHILD_SUBREAPER), so whatever is orphaned below one of them comes back to it, and
// "nothing of mine runs" is "waitpid says no child is left". Only where something will not
// end by itself are the processes below named, from their parent links in /proc (this
// kernel has no /proc/PID/task/TID/children to read them from), and killed.
//
// SIGCHLD must be blocked in the calling process: a child's end wakes its waits
// (sigtimedwait), which never sleep longer than asked.
#ifndef CORVINADE_TESTS_HARNESS_EXECUTOR_PROCESS_TREE_H
#define CORVINADE_TESTS_HARNESS_EXECUTOR_PROCESS_TREE_H

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace corvinade::harness {

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Writes all of `text` to the descriptor `to`, as far as it takes it.
inline void WriteAll(int to, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = ::write(to, text.data() + done, text.size() - done);
    if (wrote <= 0) {
      return;
    }
    done += static_cast<std::size_t>(wrote);
  }
}

// The fields of /proc/PID/stat after "pid (name) ", as one string: the name may hold
// anything, so the last ") " ends it. Empty where the process is gone.
inline std::string StatFields(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(") ");
  return close == std::string::npos ? std::string() : stat.substr(close + 2);
}

// Field `n` of /proc/PID/stat, counted as proc(5) counts them (3 is the state).
inline std::string StatField(pid_t pid, int n) {
  std::istringstream fields(StatFields(pid));
  std::string field;
  for (int at = 3; at <= n && fields >> field; ++at) {
  }
  return fields ? field : std::string();
}

// When a process started, in clock ticks since the machine did (field 22): with its number,
// it names one process, where a number alone may be used again. Empty where it is gone.
inline std::string StartedAt(pid_t pid) {
  return StatField(pid, 22);
}

// Whether a process runs: it is there, and not a zombie that nobody has reaped yet.
inline bool Runs(pid_t pid) {
  const std::string state = StatField(pid, 3);
  return !state.empty() && state != "Z" && state != "X";
}

// Its command line, its arguments joined by spaces, cut at 160 characters.
inline std::string CommandLine(pid_t pid) {
  std::string line = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(line.begin(), line.end(), '\0', ' ');
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  return line.size() > 160 ? line.substr(0, 157) + "..." : line;
}

// Every process that runs below `root`, with its command line.
inline std::map<pid_t, std::string> Descendants(pid_t root) {
  std::map<pid_t, pid_t> parents;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid > 0 && *end == '\0' && Runs(static_cast<pid_t>(pid))) {
        parents[static_cast<pid_t>(pid)] =
            static_cast<pid_t>(std::atol(StatField(static_cast<pid_t>(pid), 4).c_str()));
      }
    }
    ::closedir(proc);
  }
  std::map<pid_t, std::string> below;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents) {
      if (below.count(pid) == 0 && (parent == root || below.count(parent) != 0)) {
        below[pid] = CommandLine(pid);
        grew = true;
      }
    }
  }
  return below;
}

inline long long NowMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Reaps every child that has ended; true where no child is left.
inline bool ReapEnded() {
  for (;;) {
    const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
    if (ended < 0) {
      return errno == ECHILD;
    }
    if (ended == 0) {
      return false;
    }
  }
}

// Waits until `done()` holds, `milliseconds` at most, looking again each time a child ends
// (SIGCHLD, blocked); true where it holds.
template <typename Done>
bool WaitForChildren(long long milliseconds, Done done) {
  const long long until = NowMilliseconds() + milliseconds;
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  while (!done()) {
    const long long left = until - NowMilliseconds();
    if (left <= 0) {
      return false;
    }
    const timespec wait{static_cast<time_t>(left / 1000),
                        static_cast<long>(left % 1000) * 1'000'000};
    ::sigtimedwait(&child, nullptr, &wait);
  }
  return true;
}

// Waits until no child is left, `milliseconds` at most, reaping each as it ends; true where
// none is left.
inline bool WaitForNoChildren(long long milliseconds) {
  return WaitForChildren(milliseconds, [] { return ReapEnded(); });
}

// Waits until the child `pid` has ended, `milliseconds` at most, and reaps it; true where it
// has (or was reaped before).
inline bool WaitForChild(pid_t pid, long long milliseconds) {
  return WaitForChildren(milliseconds, [pid] {
    const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
    return ended == pid || (ended < 0 && errno == ECHILD);
  });
}

// Ends everything below this process: asked with `first` (SIGTERM), then, after
// `askMilliseconds`, killed, until none is left or `killMilliseconds` more have passed.
// Returns what it found running once it was asked (in `found`) and what still runs at the
// end: a process that will not end, which no signal reaches (one in uninterruptible sleep).
inline std::map<pid_t, std::string> EndEverythingBelow(int first, long long askMilliseconds,
                                                       long long killMilliseconds,
                                                       std::map<pid_t, std::string>* found) {
  std::map<pid_t, std::string> left = Descendants(::getpid());
  if (found != nullptr) {
    *found = left;
  }
  if (first != SIGKILL) {
    for (const auto& process : left) {
      ::kill(process.first, first);
    }
    if (WaitForNoChildren(askMilliseconds)) {
      return {};
    }
  }
  const long long until = NowMilliseconds() + killMilliseconds;
  for (;;) {
    left = Descendants(::getpid());
    const long long remaining = until - NowMilliseconds();
    if (left.empty() || remaining <= 0) {
      ReapEnded();
      return left;
    }
    for (const auto& process : left) {
      ::kill(process.first, SIGKILL);
    }
    WaitForNoChildren(std::min(remaining, 100LL));
  }
}

}  // namespace corvinade::harness

#endif  // CORVINADE_TESTS_HARNESS_EXECUTOR_PROCESS_TREE_H
