// Writes the bytes of one package onto an output file: prefix, salt and key,
// entry blocks, index block, trailer, and the package identifier. It never
// opens files by name, so the same code writes to disk or to memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "package/build/block_buffer.h"
#include "package/format/block_cipher.h"
#include "package/format/digesting_sink.h"
#include "package/format/package_format.h"
#include "package/format/block_codec.h"
#include "package/format/byte_stream.h"
#include "platform/file.h"
#include "platform/result.h"

namespace qorv {

// What the build log says, in English, when the random generator gave no
// bytes for the lead-in or the salt.
inline constexpr char kRandomFailed[] = "The random generator failed";

class CPackageWriter {
 public:
  // Fills a buffer with random bytes and says whether it could; the default
  // draws from OpenSSL.
  using RandomSource = std::function<bool(uint8_t*, size_t)>;
  // That default source.
  static bool SystemRandom(uint8_t* buffer, size_t count);

  // out is written from its current position on, in one run: it need not
  // be readable or seekable. A failed write throws CSinkFailure, which the
  // build worker's run catches.
  explicit CPackageWriter(CFile& out, RandomSource random = {});

  // The Library lead-in: 0 to 2047 random bytes. Fails with kRandomFailed
  // when the generator does.
  Status WriteLibraryPrefix();
  // A piece of the Application prefix, which is the stub copied unchanged;
  // the caller reads the stub in pieces so that it can stop between them.
  void AddApplicationPrefix(const uint8_t* data, size_t count) { WritePrefix(data, count); }
  // Draws and writes the salt and derives the key from it and the prefix.
  // Fails with kRandomFailed when the generator does, and when the prefix
  // leaves no room for a package.
  Status DeriveKey();

  // A folder record; name is the record name such as u"\\images".
  void AddFolder(std::u16string_view name);
  // A file record at the current end of the output, and a started encoder
  // there, keyed, for the file's bytes. The block ends with its Finish.
  std::unique_ptr<CBlockEncoder> BeginFile(std::u16string_view name, uint64_t size, int64_t modifiedUnix);
  // The same record for a block made elsewhere under Key(); AppendBlock
  // then puts the block at the offset the record names.
  void AddFileRecord(std::u16string_view name, uint64_t size, int64_t modifiedUnix);
  void AppendBlock(CBlockBuffer& block) { block.CopyTo(m_out); }
  // A cipher onto the output, keyed, for a block whose deflated bytes are
  // made elsewhere (a pieced file's); it follows AddFileRecord.
  std::unique_ptr<CBlockCipher> StartCipher() { return std::make_unique<CBlockCipher>(m_out, m_key); }
  // The part of a block still being made that is final; AppendBlock adds the rest.
  void AppendFullChunks(CBlockBuffer& block) { block.DrainFullChunks(m_out); }

  // The index block and the trailer.
  void WriteIndex();
  // MD5 of everything after the salt, formatted as the package identifier.
  // The body is hashed while it is written, so nothing is read back; fails
  // when DeriveKey never ran.
  Result<std::string> ComputeIdentifier();

  uint64_t Position() const { return m_out.Written(); }
  uint32_t PrefixLength() const { return m_nPrefixLength; }
  uint32_t IndexOffset() const { return m_nIndexOffset; }
  const uint8_t* Key() const { return m_key; }

 private:
  void WritePrefix(const uint8_t* data, size_t count);
  void AppendName(std::u16string_view name);
  void AppendU32(uint32_t v);
  // A started encoder onto the output; throws CSinkFailure when the
  // compressor cannot start.
  std::unique_ptr<CBlockEncoder> StartBlock();

  CFileSink m_file;
  CDigestingSink m_out{m_file};
  MD5_CTX m_prefixMd5{};
  RandomSource m_random;
  std::string m_fileIndex;  // the index records so far, encoded at the end
  uint8_t m_work[kPrefixWorkBuffer] = {};
  uint8_t m_key[kKeySize] = {};
  uint32_t m_nPrefixLength = 0;
  uint32_t m_nIndexOffset = 0;
  uint32_t m_dwMagic = kPackageMagic;
};

}  // namespace qorv
