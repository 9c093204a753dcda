// What the packing benchmarks share: generated file content, build settings
// over a list of files, a log that shows nothing, raw deflate of a file with
// the package's settings, and runs in a child process.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "package/build/build_settings.h"

namespace qorv::bench {

// Text-like (words) or byte-noise content of size bytes, the same for the
// same seed.
inline void WriteContent(const std::filesystem::path& path, uint64_t size, bool text, uint32_t seed) {
  static const char* kWords[] = {"function ", "page ", "var ", "return ", "tarvel ", "\n", "= ", "if (", ") {\n", "}\n"};
  std::ofstream out(path, std::ios::binary);
  std::vector<char> chunk(1 << 16);
  uint32_t state = seed * 2654435761u + 1;
  for (uint64_t done = 0; done < size;) {
    size_t k = 0;
    while (k < chunk.size()) {
      state = state * 1664525u + 1013904223u;
      if (text) {
        for (const char* w = kWords[(state >> 24) % 10]; *w && k < chunk.size(); ++w) chunk[k++] = *w;
      } else {
        chunk[k++] = char(state >> 24);
      }
    }
    const size_t put = size_t(std::min<uint64_t>(chunk.size(), size - done));
    out.write(chunk.data(), std::streamsize(put));
    done += put;
  }
}

// The cache benches' project: small pages, middling scripts and a few large
// resources, text and noise mixed as in a real project, about 150 MB in 3,000
// files below root; the files as Names relative to it.
struct ProjectFiles {
  std::filesystem::path root;
  std::vector<std::string> files;
  uint64_t bytes = 0;
  std::string changing;  // a 1 MB page, for a rebuild of one changed file
};

inline ProjectFiles MakeProjectFiles(const std::filesystem::path& root) {
  ProjectFiles t;
  t.root = root;
  for (int d = 0; d < 30; ++d) std::filesystem::create_directories(root / ("d" + std::to_string(d)));
  for (int i = 0; i < 3000; ++i) {
    uint64_t size = 0;
    if (i % 30 == 0) {
      size = (uint64_t(1) << 19) + uint64_t(i % 7) * 100000;  // 100 files of 0.5 to 1.1 MB
    } else if (i % 3 == 0) {
      size = 20000 + uint64_t(i % 11) * 9000;  // 900 files of 20 to 110 KB
    } else {
      size = 1000 + uint64_t(i % 13) * 1200;  // 2000 pages of 1 to 15 KB
    }
    if (i == 30) size = uint64_t(1) << 20;
    const std::string rel = "d" + std::to_string(i % 30) + "/f" + std::to_string(i) + (i % 5 == 4 ? ".dat" : ".tvx");
    WriteContent(root / rel, size, i % 5 != 4, uint32_t(i));
    t.files.push_back(rel);
    t.bytes += size;
  }
  t.changing = "d0/f30.tvx";
  return t;
}

// What a shell command cost: its exit status, wall time, CPU of sh and every
// process it waited for, and the largest peak among them. Plain data, so a
// launcher process can send it through a pipe.
struct ShellRun {
  int exitCode = -1;
  double seconds = 0, cpuSeconds = 0, peakMiB = 0;
};

// Runs command under sh from this process. A process's peak counts what it
// had before exec, so run it from a process that holds little.
inline ShellRun RunShell(const std::string& command) {
  ShellRun r;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  r.cpuSeconds = secs(usage.ru_utime) + secs(usage.ru_stime);
  r.peakMiB = double(usage.ru_maxrss) / 1024.0;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A Library of every file in the list.
struct LibrarySettings : IBuildSettings {
  std::string folder, output;
  std::vector<BuildRow> rows;
  LibrarySettings(const std::filesystem::path& root, const std::string& outputPath,
                  const std::vector<std::string>& files)
      : folder(root.string() + "/"), output(outputPath) {
    for (const auto& f : files) rows.push_back({true, f, false, f, ""});
  }
  std::string Folder() override { return folder; }
  std::string OutputName() override { return output; }
  bool IsLibrary() override { return true; }
  bool IsApplication() override { return false; }
  std::string StartupPage() override { return {}; }
  size_t RowCount() override { return rows.size(); }
  BuildRow Row(size_t i) override { return rows[i]; }
};

struct SilentLog : IBuildLog {
  bool Log(const std::string&) override { return true; }
};

// Raw deflate of one file as a package block compresses it, without the
// cipher; returns the compressed length.
inline uint64_t RawDeflateFile(const std::filesystem::path& path) {
  std::vector<char> in(10240), out(16384);
  uint64_t total = 0;
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::ifstream src(path, std::ios::binary);
  int flush = Z_NO_FLUSH;
  do {
    src.read(in.data(), std::streamsize(in.size()));
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = uInt(src.gcount());
    flush = src.eof() ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      total += out.size() - z.avail_out;
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return total;
}

// A scratch path of one benchmark program, its own per process.
inline std::filesystem::path BenchPath(const std::string& bench, const std::string& name) {
  return std::filesystem::temp_directory_path() / ("qorv-" + bench + "-" + std::to_string(::getpid()) + "-" + name);
}

// What one run in a child process took.
struct ChildRun {
  double seconds = 0;     // wall
  double peakMiB = 0;     // the child's or any program it ran, whichever is larger
  double cpuSeconds = 0;  // user and system of the child and what it ran, however busy the machine was
};

// Runs work in a child process, so that each peak is that run's own; false
// when the work or the child failed.
inline bool RunInChild(const std::function<bool()>& work, ChildRun& run) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(fds[0]);
    const bool ok = work();
    struct rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    ChildRun use;
    use.peakMiB = double(std::max(self.ru_maxrss, children.ru_maxrss)) / 1024.0;
    use.cpuSeconds = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
                     seconds(children.ru_stime);
    (void)!::write(fds[1], &use, sizeof use);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  const bool got = ::read(fds[0], &run, sizeof run) == sizeof run;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qorv::bench
