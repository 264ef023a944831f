// The POSIX parts of the test support: temporary directories and child processes.
#include "tests/test_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

// The parent's environment, handed to execve so the child sees the same variables as the test.
extern char** environ;

namespace corvinade::test {

// mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the created
// directory's name; a failure throws, so every constructed TempDir names an existing directory.
TempDir::TempDir() {
  std::string pattern = "/tmp/corvinade-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Tests may leave read-only files and directories behind; chmod first so rm works.
  const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  // A failed cleanup is ignored here, so the destructor never throws.
  if (std::system(command.c_str()) != 0) {
    // Nothing more to do: the directory is under /tmp.
  }
}

std::uint64_t PageSize() {
  return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The start is rounded down to a page boundary and the end is left as given; mprotect then covers
// whole pages. With 4096-byte pages, address 0x5010 and length 0x100 give start 0x5000 and length
// 0x110.
void ProtectPages(std::uint8_t* address, std::uint64_t length, PageAccess access) {
  const std::uintptr_t page = PageSize();
  const auto start = reinterpret_cast<std::uintptr_t>(address) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(address) + length;
  const int protection = access == PageAccess::None       ? PROT_NONE
                         : access == PageAccess::ReadOnly ? PROT_READ
                                                          : PROT_READ | PROT_WRITE;
  if (::mprotect(reinterpret_cast<void*>(start), end - start, protection) != 0) {
    throw std::runtime_error("mprotect failed");
  }
}

// The pipes are close-on-exec so other children do not inherit them; the dup2 copies on 1 and 2
// lack that flag and survive execve. The char* array points into argv's strings and is built
// before fork.
ProcessResult RunToolWithArgv(const std::string& program, const std::vector<std::string>& argv,
                              int timeoutSeconds) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    // Standard input comes from /dev/null, so a tool that reads it sees end of file; status 127
    // marks an execve that failed.
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(program.c_str(), args.data(), environ);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);

  ProcessResult result;
  // Both pipes are drained in one poll loop so neither fills up and stalls the child; the time
  // left is recomputed each pass from the fixed deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up or error also counts as ready, so read returns 0 or -1 and that stream is closed
      // and dropped from the count.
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
  // After a timeout's SIGKILL the result carries signal 9; a normal exit fills exitStatus instead.
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace corvinade::test
