// What the packing benchmarks share: generated file content, build settings
// over a list of files, a log that shows nothing, and raw deflate of a file
// with the package's settings.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/build_settings.h"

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

}  // namespace qorv::bench
