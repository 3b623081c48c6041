// The host's file writes as the fill makes them: 512-byte blocks into one
// file, written ahead and written each as it comes. On a tmpfs of its own when
// the process may mount one, else in the temporary directory.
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

constexpr size_t fileBytes = size_t{64} << 20;

class DiscardingOutput : public StandardOutput {
 public:
  bool isTerminal() const override { return false; }
  void directConsoleOutput(char) override {}
  void write(const char*, size_t) override {}
};

class BenchDirectory {
 public:
  BenchDirectory() {
    std::string options = "size=" + std::to_string((fileBytes >> 20) + 16) + "m";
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

void BlockWrites(benchmark::State& state) {
  auto mode = state.range(0) != 0 ? WriteAheadMode::on : WriteAheadMode::off;
  BenchDirectory directory;
  DriveMap drives;
  drives.map(2, {directory.path(), std::nullopt});
  DiscardingOutput output;
  VectorTable vectors;
  PosixDos dos(drives, output, vectors, {}, mode);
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

}  // namespace
}  // namespace padout::platform::posix
