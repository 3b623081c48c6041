// The cost of one fill step: the break check, the progress line and one
// character handed to the fill file, on the in-memory machine with a drive
// that keeps nothing. ns_per_step is the figure to read.
#include <benchmark/benchmark.h>

#include "platform/memory/memory_machine.h"
#include "tests/program_probe.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;

// About a frame's worth of steps.
constexpr int32_t stepsBetweenFrames = 1 << 20;

void runSteps(benchmark::State& state, bool redirected, bool quiet) {
  MemoryMachine machine;
  machine.drive('C').discardsData = true;
  machine.redirectOutput(redirected);
  machine.keepOutput(false);
  machine.countBreakChecks(false);
  Program program(machine);
  if (!quiet) ProgramProbe::console(program).clearScreen();
  ProgramProbe::fillFile(program).open(fillPath(""));
  int32_t fillCount = 0;
  int64_t steps = 0;
  // Each turn is one step, then the steps that run together after it, as
  // the unlimited fill runs them.
  for (auto _ : state) {
    int32_t before = fillCount;
    // A turn's run stops where a frame would stop it.
    fillCount =
        ProgramProbe::fillSteps(program, fillCount, quiet, "0", fillCount + stepsBetweenFrames);
    steps += fillCount - before;
    if (fillCount > 2000000000) fillCount = 0;
  }
  benchmark::DoNotOptimize(machine.rowText(5));
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(steps) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(steps);
}

void FillStepWithProgressLine(benchmark::State& state) { runSteps(state, false, false); }
void FillStepRedirected(benchmark::State& state) { runSteps(state, true, false); }
void FillStepQuiet(benchmark::State& state) { runSteps(state, false, true); }

BENCHMARK(FillStepWithProgressLine);
BENCHMARK(FillStepRedirected);
BENCHMARK(FillStepQuiet);

}  // namespace
}  // namespace padout
