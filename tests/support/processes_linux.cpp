// Child processes on POSIX: started with fork and execve, through qemu-user in a build for
// another Linux machine, their output read through pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/processes.h"
#include "tests/support/test_paths.h"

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

// Whether `program` needs qemu-user: it is built for the machine that these tests are built
// for, which this machine does not run. (Under qemu-user, /proc/self/exe is the test
// program itself.)
bool NeedsQemu(const std::string& program) {
  return !QemuCommand().empty() && ElfMachine(program) == ElfMachine("/proc/self/exe");
}

}  // namespace

// CMake gives qemu-user's command with "|" between its words.
std::vector<std::string> QemuCommand() {
  std::vector<std::string> command;
  const std::string list = paths::kQemu;
  for (std::size_t at = 0; !list.empty() && at <= list.size();) {
    const std::size_t end = std::min(list.find('|', at), list.size());
    command.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return command;
}

bool CanStartWithoutArgumentZero() {
  // qemu-user always gives the program it starts an argument 0.
  return QemuCommand().empty();
}

ProcessResult RunProgramWithOutput(const std::string& program, const std::vector<std::string>& argv,
                                   StandardOutput output, double seconds) {
  // What execve gets: the program and its arguments, or qemu-user, its options, then the
  // program and its arguments. A library preloaded into the program is handed to it by
  // qemu-user, which is itself a program of this machine.
  std::string file = program;
  std::vector<std::string> command = argv;
  const char* preload = std::getenv("LD_PRELOAD");
  const bool emulated = NeedsQemu(program);
  if (emulated) {
    if (argv.empty()) {
      throw std::logic_error("qemu-user cannot start a program without an argument 0");
    }
    command = QemuCommand();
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

  // GoogleTest removes the premature-exit file that it was named at the end of its tests: a
  // test program that a test starts must not take away this one's proof that it has not
  // reached its own end. GoogleTest read the name when this program started.
  ::unsetenv("TEST_PREMATURE_EXIT_FILE");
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
  ::close(out[1]);
  ::close(err[1]);
  ::close(unread[1]);

  ProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  int open = 2;
  // Until the program has closed its output, or its time (if it has one) is up: then it is
  // killed, and whatever it printed is read to its end.
  const bool limited = seconds > 0;
  const auto due = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(seconds));
  bool killed = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    const int ready = ::poll(
        fds, 2, killed || !limited ? -1 : static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (ready == 0 && !killed) {
      ::kill(child, SIGKILL);
      killed = true;
      continue;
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
  if (limited && !killed && std::chrono::steady_clock::now() >= due) {
    ::kill(child, SIGKILL);  // it closed its output but goes on
    killed = true;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (killed) {
    std::ostringstream line;  // "1", "0.2"
    line << "\n[ KILLED   ] " << program << " did not end within " << seconds
         << " s, and was killed\n";
    result.standardError += line.str();
  }
  return result;
}

ProcessResult RunProgramWithArgv(const std::string& program, const std::vector<std::string>& argv) {
  return RunProgramWithOutput(program, argv, StandardOutput::Read);
}

}  // namespace corvinade::test
