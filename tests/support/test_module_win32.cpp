// A DLL that the dump writer's child loads (corvinade_test_module.dll, kept loaded) or loads
// and frees (corvinade_test_unloaded.dll), so that the dumps hold modules of ours beside
// the executable. It needs no code of its own: being loaded is all it does.
#include <windows.h>

extern "C" __declspec(dllexport) int CorvinadeTestModule() {
  return 1;
}
