// In-process cost of the dump walk, without files: Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imagefiles/dump_modules.h"
#include "tests/support/builders.h"
#include "tests/support/reference_walk.h"

namespace {

using corvinade::test::Bytes;

constexpr std::uint32_t kStamp = corvinade::test::kCrashExeStamp;
constexpr corvinade::ImageIdentity kIdentity{kStamp, 0x9000, 0x1D0C5};

// A dump with one list of `records` records, the first of them matching.
Bytes OneList(std::uint32_t records) {
  return corvinade::test::BuildDump(
             corvinade::test::SharedListDump(
                 corvinade::test::SharedList().Records(records).MatchEvery(records + 1)))
      .Build();
}

// A dump whose `entries` entries all name one list of 10 000 records, alternately plain and
// padded, every seventh record matching.
Bytes HostileDirectory(std::int64_t entries) {
  return corvinade::test::BuildDump(
             corvinade::test::SharedListDump(corvinade::test::SharedList()
                                                 .Entries(static_cast<std::uint32_t>(entries))
                                                 .Records(10000)
                                                 .MatchEvery(7)))
      .Build();
}

void UpdateOneList(benchmark::State& state) {
  Bytes dump = OneList(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvinade::UpdateDumpModulesInBytes(
        corvinade::MutableBytes(dump.data(), dump.size()), kIdentity));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(UpdateOneList)->Arg(1)->Arg(1000)->Arg(100000)->Arg(1000000);

// Many directory entries naming one list, as a hostile dump would: the tool against a
// plain walk of every list in turn.
void HostileDirectoryTool(benchmark::State& state) {
  Bytes dump = HostileDirectory(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvinade::UpdateDumpModulesInBytes(
        corvinade::MutableBytes(dump.data(), dump.size()), kIdentity));
  }
}
BENCHMARK(HostileDirectoryTool)->Arg(100)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

void HostileDirectoryPlainWalk(benchmark::State& state) {
  Bytes dump = HostileDirectory(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        corvinade::test::ReferenceUpdate(dump, kStamp, kIdentity.SizeOfImage, kIdentity.CheckSum));
  }
}
BENCHMARK(HostileDirectoryPlainWalk)
    ->Arg(100)
    ->Arg(3000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
