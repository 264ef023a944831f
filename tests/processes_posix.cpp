// Child processes on POSIX: started with fork and execve, through the emulator in a
// cross build, their output read through pipes.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/processes.h"

extern char** environ;

namespace corvinade::test {

namespace {

// The machine an ELF file is built for, or 0 when it is not an ELF file.
std::uint16_t ElfMachine(const std::string& path) {
  std::uint8_t header[20] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  const ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof header) || header[0] != 0x7F || header[1] != 'E' ||
      header[2] != 'L' || header[3] != 'F') {
    return 0;
  }
  return static_cast<std::uint16_t>(header[18] | (header[19] << 8));
}

// Whether `program` needs the emulator: it is built for the machine that these tests are
// built for, which this machine does not run. (Under the emulator, /proc/self/exe is the
// test program itself.)
bool NeedsEmulator(const std::string& program) {
  return !EmulatorCommand().empty() && ElfMachine(program) == ElfMachine("/proc/self/exe");
}

}  // namespace

namespace {
// The program that RunProgramWithOutput has started and not yet waited for; 0 when none.
volatile pid_t runningChild = 0;
}  // namespace

bool ChildIsRunning() {
  return runningChild > 0;
}

void KillRunningChild() {
  const pid_t child = runningChild;
  if (child > 0) {
    ::kill(child, SIGKILL);
  }
}

namespace {

// The process that is forking, so that its child can tell whether it has already lost it.
volatile pid_t forkingProcess = 0;

void BeforeFork() {
  forkingProcess = ::getpid();
}

void InForkedChild() {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended between the fork and the line above: then no signal comes.
  if (::getppid() != forkingProcess) {
    ::raise(SIGKILL);
  }
#endif
}

// The processes of this machine and their parents, as /proc lists them, read with plain
// system calls into static storage: no allocation, so that a signal handler may do it.
constexpr int kMaxProcesses = 32768;
pid_t processes[kMaxProcesses];
pid_t parents[kMaxProcesses];
bool descends[kMaxProcesses];
char entries[8192];
char stat[512];

bool ParsePid(const char* text, pid_t& pid) {
  pid = 0;
  if (*text == '\0') {
    return false;
  }
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') {
      return false;
    }
    pid = pid * 10 + (*text - '0');
  }
  return true;
}

// The parent of `pid` from /proc/<pid>/stat, and whether it has ended (a zombie); false
// when the process has gone.
bool ReadParent(const char* pidText, pid_t& parent, bool& ended) {
  char path[64] = "/proc/";
  std::size_t at = 6;
  for (const char* c = pidText; *c != '\0' && at + 6 < sizeof path; ++c) {
    path[at++] = *c;
  }
  for (const char* c = "/stat"; *c != '\0'; ++c) {
    path[at++] = *c;
  }
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const ssize_t length = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (length <= 0) {
    return false;
  }
  stat[length] = '\0';
  // "pid (name) state ppid ...": the name may hold anything, so the last ')' ends it.
  const char* afterName = nullptr;
  for (const char* c = stat; *c != '\0'; ++c) {
    if (*c == ')') {
      afterName = c;
    }
  }
  if (afterName == nullptr || afterName[1] != ' ' || afterName[2] == '\0' || afterName[3] != ' ') {
    return false;
  }
  ended = afterName[2] == 'Z' || afterName[2] == 'X';
  parent = 0;
  for (const char* c = afterName + 4; *c >= '0' && *c <= '9'; ++c) {
    parent = parent * 10 + (*c - '0');
  }
  return true;
}

// Reads the table; returns the number of processes in it, or -1 when /proc cannot be read.
int ReadProcessTable() {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) {
    return -1;
  }
  int count = 0;
  while (count < kMaxProcesses) {
    const long length = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (length <= 0) {
      break;
    }
    for (long at = 0; at < length && count < kMaxProcesses;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
      unsigned short recordLength = 0;
      std::memcpy(&recordLength, entries + at + 16, sizeof recordLength);
      const char* name = entries + at + 19;
      pid_t pid = 0;
      pid_t parent = 0;
      bool ended = false;
      if (ParsePid(name, pid) && ReadParent(name, parent, ended) && !ended) {
        processes[count] = pid;
        parents[count] = parent;
        ++count;
      }
      at += recordLength;
    }
  }
  ::close(proc);
  return count;
}

}  // namespace

void EndWithThisProgram() {
  ::pthread_atfork(BeforeFork, nullptr, InForkedChild);
}

int EndProcessesLeftRunning() {
  const int count = ReadProcessTable();
  if (count < 0) {
    return 0;
  }
  // This program's descendants: its children, their children, and so on.
  const pid_t self = ::getpid();
  for (int i = 0; i < count; ++i) {
    descends[i] = false;
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (int i = 0; i < count; ++i) {
      if (descends[i]) {
        continue;
      }
      bool parentDescends = parents[i] == self;
      for (int j = 0; j < count && !parentDescends; ++j) {
        parentDescends = descends[j] && processes[j] == parents[i];
      }
      if (parentDescends) {
        descends[i] = true;
        grew = true;
      }
    }
  }
  int found = 0;
  for (int i = 0; i < count; ++i) {
    if (descends[i]) {
      ::kill(processes[i], SIGKILL);
      ++found;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (descends[i] && parents[i] == self) {
      while (::waitpid(processes[i], nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  return found;
}

// CMake gives the emulator's command with "|" between its words.
std::vector<std::string> EmulatorCommand() {
  std::vector<std::string> command;
#ifdef CORVINADE_TEST_EMULATOR
  std::string list = CORVINADE_TEST_EMULATOR;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t end = std::min(list.find('|', at), list.size());
    command.push_back(list.substr(at, end - at));
    at = end + 1;
  }
#endif
  return command;
}

bool CanStartWithoutArgumentZero() {
  // qemu-user always gives the program it starts an argument 0.
  return EmulatorCommand().empty();
}

ProcessResult RunProgramWithOutput(const std::string& program, const std::vector<std::string>& argv,
                                   StandardOutput output) {
  // What execve gets: the program and its arguments, or the emulator, its options, then
  // the program and its arguments. A library preloaded into the program is handed to it
  // by the emulator; the emulator itself is a program of this machine.
  std::string file = program;
  std::vector<std::string> command = argv;
  const char* preload = std::getenv("LD_PRELOAD");
  const bool emulated = NeedsEmulator(program);
  if (emulated) {
    if (argv.empty()) {
      throw std::logic_error("the emulator cannot start a program without an argument 0");
    }
    command = EmulatorCommand();
    file = command.front();
    if (preload != nullptr) {
      command.push_back("-E");
      command.push_back(std::string("LD_PRELOAD=") + preload);
    }
    command.insert(command.end(), {"-0", argv.front(), program});
    command.insert(command.end(), argv.begin() + 1, argv.end());
  }

  int out[2];
  int err[2];
  int unread[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(unread, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Nobody will ever read this pipe: its reader is gone before the program starts.
  ::close(unread[0]);
  std::vector<char*> args;
  for (const std::string& arg : command) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    switch (output) {
      case StandardOutput::Read:
        ::dup2(out[1], 1);
        break;
      case StandardOutput::PipeWithoutReader:
        ::dup2(unread[1], 1);
        break;
      case StandardOutput::Closed:
        ::close(1);
        break;
      case StandardOutput::Full:
        ::dup2(::open("/dev/full", O_WRONLY | O_CLOEXEC), 1);
        break;
    }
    ::dup2(err[1], 2);
    // The program starts with SIGPIPE's default action, as from a shell, whatever this
    // test runner inherited.
    ::signal(SIGPIPE, SIG_DFL);
    if (emulated) {
      ::unsetenv("LD_PRELOAD");
    }
    ::execve(file.c_str(), args.data(), environ);
    ::_exit(127);
  }
  runningChild = child;
  ::close(out[1]);
  ::close(err[1]);
  ::close(unread[1]);

  ProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  int open = 2;
  // Until the program has closed its output; the test's deadline kills a program that
  // does not end.
  while (open > 0) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno != EINTR) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) {
      ::close(fd.fd);
    }
  }
  // Waits for the end without reaping first: until it is reaped, the pid stays the
  // child's, so the deadline's handler cannot kill another process that took it. The
  // waits are retried when that handler interrupts them.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  runningChild = 0;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

ProcessResult RunProgramWithArgv(const std::string& program, const std::vector<std::string>& argv) {
  return RunProgramWithOutput(program, argv, StandardOutput::Read);
}

}  // namespace corvinade::test
