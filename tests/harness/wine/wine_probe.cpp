// Built by the 32-bit Windows build when it is configured: it runs only where Wine can
// start a 32-bit program, and that decides whether the 32-bit tests can run. It prints a
// marker, because its exit status alone proves nothing: Wine's 64-bit loader, asked to
// start a 32-bit program without Debian's wine32, fails to and still exits with 0.
#include <cstdio>

int main() {
  std::puts("corvinade-wine32-probe-ran");
  return 0;
}
