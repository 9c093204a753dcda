// What the block codec writes to and reads from. The format code never opens
// a file by name: it is handed a sink or a source, so the same code writes a
// package to disk, into a worker's block buffer or into memory.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "platform/file.h"
#include "platform/result.h"

namespace qorv {

// A sink that failed while a block was encoded or copied. The codec loops
// drive zlib and RC4 many calls deep, so a failed write unwinds them as this
// exception; it belongs to the package code and is caught only at its doors
// (RunAtDoor): the build worker's run, its pool's workers, verify and extract.
class CSinkFailure final : public std::exception {
 public:
  explicit CSinkFailure(Status status) : m_status(std::move(status)) {}
  const Status& GetStatus() const { return m_status; }
  const char* what() const noexcept override { return m_status.message.c_str(); }

 private:
  Status m_status;
};

// Throws failure as a CSinkFailure.
[[noreturn]] void ThrowSinkFailure(Status failure);

class IByteSink {
 public:
  virtual ~IByteSink() = default;
  // Takes all count bytes, or says why not.
  [[nodiscard]] virtual Status Put(const void* data, size_t count) = 0;
  // Put for the codec loops: a failure unwinds them as CSinkFailure.
  void Write(const void* data, size_t count);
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
// or a test's file in memory.
class CFileSink final : public IByteSink {
 public:
  explicit CFileSink(CFile& file) : m_file(file) {}
  Status Put(const void* data, size_t count) override { return m_file.Write(data, count); }
  std::string Path() const override { return m_file.GetFilePath(); }

 private:
  CFile& m_file;
};

// A sink that appends to a string in memory.
class CStringSink final : public IByteSink {
 public:
  explicit CStringSink(std::string& out) : m_out(out) {}
  Status Put(const void* data, size_t count) override {
    m_out.append(static_cast<const char*>(data), count);
    return Status::Success();
  }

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
