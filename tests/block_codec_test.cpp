// The block codec as a pair of filters: what the encoder gives its sink the
// decoder takes back from a source, and a source that fails is reported as
// its Status, not thrown. What the encoder does throw ends at a door.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "package/format/block_codec.h"
#include "package/format/exception_door.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

const uint8_t kKey[kKeySize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Hands out bytes from memory; fails with readError once failAt bytes went out.
class StringSource : public IByteSource {
 public:
  explicit StringSource(std::string bytes, size_t failAt = std::string::npos)
      : m_bytes(std::move(bytes)), m_failAt(failAt) {}
  Result<size_t> Read(void* buffer, size_t count) override {
    if (m_pos >= m_failAt) return Status::Failure("/pkg", kErrorReadFault, "read failed");
    const size_t n = std::min({count, m_bytes.size() - m_pos, m_failAt - m_pos});
    std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    return n;
  }

 private:
  std::string m_bytes;
  size_t m_failAt;
  size_t m_pos = 0;
};

std::string Encode(const std::string& plain) {
  std::string block;
  CStringSink sink(block);
  CBlockEncoder encoder(sink, kKey);
  EXPECT_TRUE(encoder.Start());
  // Uneven pieces, so block boundaries do not line up with the buffer.
  for (size_t at = 0; at < plain.size(); at += 7001) encoder.Write(plain.data() + at, std::min<size_t>(7001, plain.size() - at));
  encoder.Finish();
  EXPECT_EQ(encoder.BytesWritten(), block.size());
  return block;
}

struct Decoded {
  std::string plain;
  Status status;
  CBlockDecoder::ReadState state = CBlockDecoder::ReadState::kOk;
  uint64_t blockLength = 0;
  bool extraZero = false;
};

Decoded Decode(IByteSource& source) {
  Decoded d;
  CBlockDecoder decoder(source, kKey);
  d.status = decoder.Start();
  char buffer[5000];
  while (d.status.ok()) {
    Result<size_t> got = decoder.Read(buffer, sizeof buffer);
    if (!got) {
      d.status = got.error();
      break;
    }
    d.plain.append(buffer, *got);
    if (decoder.State() != CBlockDecoder::ReadState::kOk) break;
  }
  d.state = decoder.State();
  d.blockLength = decoder.BlockLength();
  d.extraZero = decoder.ExtraByteIsZero();
  return d;
}

std::string Varied(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s[i] = char(i % 3 ? 'a' + (x >> 16) % 26 : x >> 24);
  }
  return s;
}

TEST(BlockCodec, WhatIsEncodedDecodesToTheSameBytes) {
  for (const size_t size : {size_t(0), size_t(1), size_t(16384), size_t(300000)}) {
    SCOPED_TRACE(size);
    const std::string plain = Varied(size);
    const std::string block = Encode(plain);
    StringSource source(block + "after the block");
    const Decoded d = Decode(source);
    EXPECT_TRUE(d.status.ok()) << d.status.Describe();
    EXPECT_EQ(d.plain, plain);
    EXPECT_EQ(d.state, CBlockDecoder::ReadState::kEnded);
    EXPECT_EQ(d.blockLength, block.size());  // the bytes after it are not counted
    EXPECT_TRUE(d.extraZero);
  }
}

TEST(BlockCodec, ACutOrFailingSourceEndsTheReadingWithAReason) {
  const std::string block = Encode(Varied(100000));
  const struct {
    const char* what;
    size_t keep;    // bytes of the block the source holds
    size_t failAt;  // where its reads fail
    CBlockDecoder::ReadState state;
    bool failed;
  } cases[] = {
      {"cut inside the deflate data", block.size() / 2, std::string::npos, CBlockDecoder::ReadState::kTruncated, false},
      {"cut before the extra byte", block.size() - 1, std::string::npos, CBlockDecoder::ReadState::kTruncated, false},
      {"read fails inside the block", block.size(), 20000, CBlockDecoder::ReadState::kOk, true},
      {"read fails at the extra byte", block.size(), block.size() - 1, CBlockDecoder::ReadState::kEnded, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StringSource source(block.substr(0, c.keep), c.failAt);
    const Decoded d = Decode(source);
    EXPECT_EQ(d.state, c.state);
    EXPECT_EQ(d.status.ok(), !c.failed);
    if (c.failed) {
      EXPECT_EQ(d.status.Describe(), "/pkg: read failed");
      EXPECT_EQ(d.status.error, uint32_t(kErrorReadFault));
    }
  }
}


// A sink in memory that names a file, so a failure can be seen to name it.
class NamedSink : public IByteSink {
 public:
  Status Put(const void* data, size_t count) override {
    bytes.append(static_cast<const char*>(data), count);
    return Status::Success();
  }
  std::string Path() const override { return "/out/package.tvl"; }
  std::string bytes;
};

// zlib's deflate, failing as a damaged stream does once asked to end it.
int FailsAtTheEnd(z_streamp stream, int flush) { return flush == Z_FINISH ? Z_STREAM_ERROR : deflate(stream, flush); }
int FailsAtOnce(z_streamp, int) { return Z_STREAM_ERROR; }

// A compressor that fails while the block is written or while it is ended
// fails the block, naming the file: ending it used to report success.
TEST(BlockCodec, ACompressorThatFailsFailsTheBlock) {
  const struct {
    const char* what;
    CBlockEncoder::DeflateStep step;
    size_t size;
  } cases[] = {
      {"ending an empty block", FailsAtTheEnd, 0},
      {"ending after buffers went out", FailsAtTheEnd, 300000},
      {"writing", FailsAtOnce, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string plain = Varied(c.size);
    NamedSink sink;
    CBlockEncoder encoder(sink, kKey);
    encoder.SetDeflateStep(c.step);
    ASSERT_TRUE(encoder.Start());
    Status failure;
    try {
      encoder.Write(plain.data(), plain.size());
      encoder.Finish();
    } catch (const CSinkFailure& e) {
      failure = e.GetStatus();
    }
    EXPECT_EQ(failure.error, uint32_t(kErrorWriteFault));
    EXPECT_EQ(failure.path, "/out/package.tvl");
  }
}


// The shared keystream and RC4 keyed for the block give the same bytes for
// any block length, below, at and past the keystream's end, in one call or
// in uneven calls that cross it.
TEST(BlockCodec, TheKeystreamGivesTheBytesOfTheStreamingCipher) {
  for (const size_t length : {size_t(0), size_t(10000), CKeystream::kMaxLength}) {
    const CKeystream keystream(kKey, length);
    ASSERT_EQ(keystream.Length(), length);
    for (const size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), length ? length - 1 : 0, length,
                              length + 1, size_t(9) << 20}) {
      for (const size_t call : {size, size_t(4093)}) {
        SCOPED_TRACE("keystream " + std::to_string(length) + ", block " + std::to_string(size) + ", calls of " +
                     std::to_string(call));
        const std::string plain = Varied(size);
        std::string streamed = plain, shortcut = plain;
        CRc4Stream rc4(kKey);
        rc4.Apply(reinterpret_cast<uint8_t*>(streamed.data()), streamed.size());
        CRc4Stream fromKeystream(keystream);
        for (size_t at = 0; at < size; at += call) {
          const size_t n = std::min(call, size - at);
          fromKeystream.Apply(reinterpret_cast<const uint8_t*>(plain.data()) + at,
                              reinterpret_cast<uint8_t*>(shortcut.data()) + at, n);
        }
        ASSERT_EQ(shortcut, streamed);
      }
    }
  }
}

// A block enciphered from the keystream is the block RC4 keyed for it makes,
// and decodes through either.
TEST(BlockCodec, ABlockFromTheKeystreamIsTheSameBlock) {
  const CKeystream keystream(kKey, 20000);
  for (const size_t size : {size_t(0), size_t(5000), size_t(300000)}) {
    SCOPED_TRACE(size);
    const std::string plain = Varied(size);
    const std::string block = Encode(plain);
    std::string deflated = block;
    CRc4Stream(kKey).Apply(reinterpret_cast<uint8_t*>(deflated.data()), deflated.size());
    std::string made;
    CStringSink sink(made);
    CBlockCipher cipher(sink, keystream);
    ASSERT_TRUE(cipher.Put(reinterpret_cast<uint8_t*>(deflated.data()), deflated.size() - 1));
    ASSERT_TRUE(cipher.Finish());
    EXPECT_EQ(made, block);
    StringSource source(block);
    CBlockDecoder decoder(source, &keystream);
    ASSERT_TRUE(decoder.Start());
    std::string back(size + 1, '\0');
    Result<size_t> got = decoder.Read(back.data(), back.size());
    ASSERT_TRUE(got);
    size_t total = *got;
    while (decoder.State() == CBlockDecoder::ReadState::kOk) {
      got = decoder.Read(back.data() + total, back.size() - total);
      ASSERT_TRUE(got);
      total += *got;
    }
    EXPECT_EQ(decoder.State(), CBlockDecoder::ReadState::kEnded);
    EXPECT_TRUE(decoder.ExtraByteIsZero());
    EXPECT_EQ(back.substr(0, total), plain);
  }
}

// A worker's stream, reset between blocks, makes each block byte for byte
// as a stream made for it alone would, also after a block that was dropped
// halfway or whose compressor failed.
TEST(BlockCodec, AResetStreamGivesTheBytesOfAFreshOne) {
  CDeflateStream reused;
  const auto encodeWith = [&](const std::string& plain) {
    std::string block;
    CStringSink sink(block);
    CBlockEncoder encoder(sink, kKey, &reused);
    EXPECT_TRUE(encoder.Start());
    for (size_t at = 0; at < plain.size(); at += 7001) encoder.Write(plain.data() + at, std::min<size_t>(7001, plain.size() - at));
    encoder.Finish();
    return block;
  };
  const auto dropHalfway = [&] {
    const std::string plain = Varied(70000);
    std::string block;
    CStringSink sink(block);
    CBlockEncoder encoder(sink, kKey, &reused);
    ASSERT_TRUE(encoder.Start());
    encoder.Write(plain.data(), plain.size());
    encoder.Abort();
  };
  const auto failTheCompressor = [&] {
    NamedSink sink;
    CBlockEncoder encoder(sink, kKey, &reused);
    encoder.SetDeflateStep(FailsAtOnce);
    ASSERT_TRUE(encoder.Start());
    EXPECT_THROW(encoder.Write("abc", 3), CSinkFailure);
    encoder.Abort();
  };
  const struct {
    const char* what;
    std::function<void()> before;
    size_t size;
  } cases[] = {
      {"first block", {}, 3000},
      {"a second, smaller one", {}, 200},
      {"a larger one", {}, 300000},
      {"an empty one", {}, 0},
      {"after a dropped block", dropHalfway, 5000},
      {"after a failed compressor", failTheCompressor, 8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    const std::string plain = Varied(c.size) + std::string(c.what);
    EXPECT_EQ(encodeWith(plain), Encode(plain));
  }
}

// What the codec loops throw ends at a door of the package code as the same
// Status whichever door catches it: a sink's own failure, not enough memory
// (8) for a failed allocation, the general failure with its text otherwise,
// naming the door's file as it stands once the step has thrown.
TEST(BlockCodec, ADoorTurnsWhatIsThrownIntoOneStatus) {
  const struct {
    const char* what;
    std::function<Status()> step;
    Status expected;
  } cases[] = {
      {"a step that works", [] { return Status::Success(); }, Status::Success()},
      {"a failure returned", [] { return Status::Failure("/a", kErrorReadFault, "read failed"); },
       Status::Failure("/a", kErrorReadFault, "read failed")},
      {"a sink that failed",
       []() -> Status { ThrowSinkFailure(Status::Failure("/out/package.tvl", kErrorDiskFull, "full")); },
       Status::Failure("/out/package.tvl", kErrorDiskFull, "full")},
      {"an allocation that failed", []() -> Status { throw std::bad_alloc(); },
       Status::Failure("/src/file", kErrorNotEnoughMemory, Win32ErrorText(kErrorNotEnoughMemory))},
      {"anything else", []() -> Status { throw std::length_error("too long"); },
       Status::Failure("/src/file", kErrorGenFailure, "too long")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path;
    const Status got = RunAtDoor(path, [&] {
      path = "/src/file";
      return c.step();
    });
    EXPECT_EQ(got.path, c.expected.path);
    EXPECT_EQ(got.error, c.expected.error);
    EXPECT_EQ(got.message, c.expected.message);
  }
}

}  // namespace
}  // namespace qorv
