// The host's file writes as the fill makes them: 512-byte blocks into one
// file, written ahead and written each as it comes. On a tmpfs of its own when
// the process may mount one, else in the temporary directory.
// NearTheFullDrive times only the last blocks before a drive of its own is
// full, where the drive's room is asked: wall time, the writer thread's work
// included; ns_per_block is the figure to read.
#include <benchmark/benchmark.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/posix/posix_dos.h"
#include "platform/shared/vector_table.h"
#include "tests/temp_dir.h"

namespace padout::platform::posix {
namespace {

namespace fs = std::filesystem;

// 64 MiB, which BlockWrites makes of 131,072 blocks of 512 bytes; BenchDirectory sizes its tmpfs
// from it too.
constexpr size_t fileBytes = size_t{64} << 20;

class DiscardingOutput : public StandardOutput {
 public:
  bool isTerminal() const override { return false; }
  void directConsoleOutput(char) override {}
  void write(const char*, size_t) override {}
};

class BenchDirectory {
 public:
  explicit BenchDirectory(size_t mebibytes = (fileBytes >> 20) + 16) {
    std::string options = "size=" + std::to_string(mebibytes) + "m";
    mounted_ = mount("tmpfs", path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~BenchDirectory() {
    if (mounted_) umount2(path().c_str(), MNT_DETACH);
  }
  const std::string& path() const { return directory_.path(); }
  fs::path operator/(const std::string& name) const { return directory_ / name; }
  bool mounted() const { return mounted_; }
  std::string label() const {
    return mounted_ ? "tmpfs" : fs::path(directory_.path()).parent_path().string();
  }

 private:
  tests::TempDir directory_{"padout-bench"};
  bool mounted_ = false;
};

// The host's file services with the directory as C:, written ahead where
// the benchmark's argument is 1.
class HostOn {
 public:
  HostOn(const BenchDirectory& directory, const benchmark::State& state)
      : dos_(drivesOf(directory), output_, vectors_, {},
             state.range(0) != 0 ? WriteAheadMode::on : WriteAheadMode::off) {}
  PosixDos& dos() { return dos_; }

 private:
  static DriveMap drivesOf(const BenchDirectory& directory) {
    DriveMap drives;
    drives.map(2, {directory.path(), std::nullopt});
    return drives;
  }

  DiscardingOutput output_;
  VectorTable vectors_;
  PosixDos dos_;
};

void BlockWrites(benchmark::State& state) {
  BenchDirectory directory;
  HostOn host(directory, state);
  PosixDos& dos = host.dos();
  const std::string block(512, '0');
  for (auto _ : state) {
    auto handle = static_cast<uint16_t>(dos.create("C:\\FILL$$$$.UP", 0).value);
    for (size_t written = 0; written < fileBytes; written += block.size()) {
      benchmark::DoNotOptimize(dos.write(handle, block.data(), 512));
    }
    dos.close(handle);
    state.PauseTiming();
    fs::remove(directory / "FILL$$$$.UP");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes));
  state.SetLabel(directory.label());
}

BENCHMARK(BlockWrites)->ArgName("ahead")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The drive's last 4 MiB: pieces written ahead while it says it has room,
// then each block as it comes.
void NearTheFullDrive(benchmark::State& state) {
  constexpr size_t driveMebibytes = 8;
  constexpr size_t untimedBytes = (driveMebibytes - 4) << 20;
  BenchDirectory directory(driveMebibytes);
  if (!directory.mounted()) {
    state.SkipWithError("needs a tmpfs of its own to fill (root)");
    return;
  }
  HostOn host(directory, state);
  PosixDos& dos = host.dos();
  const std::string block(512, '0');
  int64_t timedBlocks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto handle = static_cast<uint16_t>(dos.create("C:\\FILL$$$$.UP", 0).value);
    for (size_t written = 0; written < untimedBytes; written += block.size()) {
      dos.write(handle, block.data(), 512);
    }
    state.ResumeTiming();
    while (dos.write(handle, block.data(), 512).value == 512) ++timedBlocks;
    state.PauseTiming();
    dos.close(handle);
    fs::remove(directory / "FILL$$$$.UP");
    state.ResumeTiming();
  }
  state.counters["ns_per_block"] =
      benchmark::Counter(static_cast<double>(timedBlocks) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(NearTheFullDrive)
    ->ArgName("ahead")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace padout::platform::posix
