// Built by the 32-bit Windows build when it is configured: it runs only where Wine can
// start a 32-bit program, and that decides whether the 32-bit tests can run.
int main() {
  return 0;
}
