// qorv-pack mount against extract, on one 256 MiB member of mixed
// compressibility, each mount a child process of its own:
//   - the member read whole through a fresh mount (cat) and extracted, by
//     extract --stdout (which only decodes) and by extract to a folder
//     (which also writes the file and syncs);
//   - 1,000 reads of 4 KiB at random offsets: on a fresh mount (the first
//     far read decodes from the start), and once the member was read whole
//     (every piece's checkpoint kept), the kernel's page cache dropped first
//     so every read reaches the mount; and, for what a user sees after
//     reading the file once, with the page cache kept;
//   - the mount's peak resident memory (VmHWM) after all of that;
//   - the CPU seconds of each (the mount's and the reader's together),
//     which the load of a shared machine disturbs less than wall time.
// Needs /dev/fuse; without it the benchmark says so and measures nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kMemberSize = 256ull << 20;

struct Scratch {
  fs::path path = fs::temp_directory_path() / ("qorv-mbench-" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(path / "src"); }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

double Seconds(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// CPU seconds (user and system) of a process so far, from /proc.
double ProcessCpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / double(::sysconf(_SC_CLK_TCK));
}

double SelfCpu() {
  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the children waited for so far.
double ChildrenCpu() {
  struct rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int Run(const std::vector<std::string>& words) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Mounted(const std::string& dir) {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);)
    if (line.find(" " + dir + " ") != std::string::npos) return true;
  return false;
}

// qorv-pack mount in the foreground as a child; unmounted at the end.
class Mount {
 public:
  Mount(const std::string& package, const std::string& dir) : m_dir(dir) {
    m_pid = ::fork();
    if (m_pid == 0) {
      const std::string qorv = (BinDir() / "qorv-pack").string();
      ::execl(qorv.c_str(), qorv.c_str(), "mount", package.c_str(), dir.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 2000 && !Mounted(dir); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Mount() {
    Run({(BinDir() / "qorv-pack").string(), "unmount", m_dir});
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  bool Ok() const { return Mounted(m_dir); }
  // CPU seconds the mount used so far.
  double Cpu() const { return ProcessCpu(m_pid); }
  // The mount's peak resident memory so far.
  double PeakMiB() const {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
  }

 private:
  std::string m_dir;
  pid_t m_pid = -1;
};

void ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
}

void RandomReads(const std::string& path, unsigned seed) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::mt19937_64 random(seed);
  char buffer[4096];
  for (int i = 0; i < 1000; ++i) {
    if (::pread(fd, buffer, sizeof buffer, off_t(random() % (kMemberSize - sizeof buffer))) != ssize_t(sizeof buffer)) {
      break;
    }
  }
  ::close(fd);
}

void DropPageCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void BM_MountAgainstExtract(benchmark::State& state) {
  if (::access("/dev/fuse", F_OK) != 0) {
    state.SkipWithError("/dev/fuse is missing: no FUSE here");
    return;
  }
  Scratch scratch;
  // Half text, half noise, in 4 MiB stretches: deflate works on part of it.
  const fs::path member = scratch.path / "src" / "member.bin";
  {
    std::ofstream out(member, std::ios::binary);
    for (uint64_t done = 0; done < kMemberSize; done += 4u << 20) {
      const fs::path part = scratch.path / "part";
      qorv::bench::WriteContent(part, 4u << 20, (done >> 22) % 2 == 0, uint32_t(done >> 22));
      std::ifstream in(part, std::ios::binary);
      out << in.rdbuf();
    }
  }
  const std::string qorv = (BinDir() / "qorv-pack").string(), package = (scratch.path / "p.tvl").string();
  if (Run({qorv, "build", (scratch.path / "src").string(), "--library", "--output", package, "--quiet", "--no-cache"}) !=
      0) {
    state.SkipWithError("the build failed");
    return;
  }
  fs::remove(member);
  const std::string dir = (scratch.path / "mnt").string();
  fs::create_directories(dir);
  const std::string mounted = dir + "/member.bin";
  for (auto _ : state) {
    const double childrenBefore = ChildrenCpu();
    const double extract = Seconds([&] { Run({qorv, "extract", package, "--stdout", "member.bin"}); });
    const double extractCpu = ChildrenCpu() - childrenBefore;
    const std::string out = (scratch.path / "out").string();
    const double extractToFolder = Seconds([&] { Run({qorv, "extract", package, out, "member.bin"}); });
    fs::remove_all(out);
    double whole = 0, cold = 0, warm = 0, cached = 0, peak = 0, wholeCpu = 0, warmCpu = 0;
    {
      Mount mount(package, dir);
      if (!mount.Ok()) {
        state.SkipWithError("the mount did not appear");
        return;
      }
      cold = Seconds([&] { RandomReads(mounted, 1); });
    }
    {
      Mount mount(package, dir);
      double before = mount.Cpu() + SelfCpu();
      whole = Seconds([&] { ReadWhole(mounted); });
      wholeCpu = mount.Cpu() + SelfCpu() - before;
      cached = Seconds([&] { RandomReads(mounted, 3); });
      DropPageCache(mounted);
      before = mount.Cpu() + SelfCpu();
      warm = Seconds([&] { RandomReads(mounted, 2); });
      warmCpu = mount.Cpu() + SelfCpu() - before;
      peak = mount.PeakMiB();
    }
    state.SetIterationTime(whole);
    state.counters["extract_s"] = extract;
    state.counters["mount_whole_s"] = whole;
    state.counters["whole_vs_extract"] = whole / extract;
    state.counters["extract_to_folder_s"] = extractToFolder;
    state.counters["whole_vs_extract_to_folder"] = whole / extractToFolder;
    state.counters["random_cold_s"] = cold;
    state.counters["random_after_whole_s"] = warm;
    state.counters["random_vs_whole"] = warm / whole;
    state.counters["random_page_cache_s"] = cached;
    state.counters["peak_MiB"] = peak;
    // CPU seconds, which the load of a shared machine disturbs less.
    state.counters["extract_cpu_s"] = extractCpu;
    state.counters["mount_whole_cpu_s"] = wholeCpu;
    state.counters["random_after_whole_cpu_s"] = warmCpu;
  }
}
BENCHMARK(BM_MountAgainstExtract)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
