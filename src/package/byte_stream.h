// What the block codec writes to and reads from. The format code never opens
// a file by name: it is handed a sink or a source, so the same code writes a
// package to disk, into a worker's block buffer or into memory.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file.h"
#include "platform/result.h"

namespace qorv {

class IByteSink {
 public:
  virtual ~IByteSink() = default;
  // Takes all count bytes. A sink over a file throws CFileException when the
  // write fails; the build worker's run is where that is caught.
  virtual void Write(const void* data, size_t count) = 0;
  // The file behind the sink, for error texts; empty for memory.
  virtual std::string Path() const { return {}; }
};

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Up to count bytes; 0 only at the end. A failed read is its Status.
  virtual Result<size_t> Read(void* buffer, size_t count) = 0;
};

// A sink over any CFile: a file on disk, the package output, a block buffer
// or a CMemFile.
class CFileSink final : public IByteSink {
 public:
  explicit CFileSink(CFile& file) : m_file(file) {}
  void Write(const void* data, size_t count) override { m_file.Write(data, count); }
  std::string Path() const override { return m_file.GetFilePath(); }

 private:
  CFile& m_file;
};

// A sink that appends to a string in memory.
class CStringSink final : public IByteSink {
 public:
  explicit CStringSink(std::string& out) : m_out(out) {}
  void Write(const void* data, size_t count) override { m_out.append(static_cast<const char*>(data), count); }

 private:
  std::string& m_out;
};

// A source that reads a CFile on from its current position.
class CFileSource final : public IByteSource {
 public:
  explicit CFileSource(CFile& file) : m_file(file) {}
  Result<size_t> Read(void* buffer, size_t count) override;

 private:
  CFile& m_file;
};

}  // namespace qorv
