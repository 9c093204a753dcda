// libFuzzer target: any bytes as a file of the block cache. The lookup is
// asked for the key and size the bytes' own header names, so the checks past
// the header are reached too. An entry the lookup accepts must read back as
// exactly the stored bytes its header promises; one it refuses is removed.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "package/build/block_cache.h"
#include "package/build/cache_entry_check.h"

using qorv::fuzz::Require;

namespace {

uint64_t Le(const uint8_t* at, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qorv::CacheKey key;
  uint64_t plainSize = 0;
  if (size >= qorv::CacheEntryHeader::kSize) {
    key.rule = qorv::DeflateRule(Le(data + 8, 4));
    plainSize = Le(data + 16, 8);
    std::memcpy(key.digest, data + 32, qorv::kContentDigestSize);
  }
  const qorv::Result<qorv::CacheEntryHeader> header = qorv::ParseEntryHeader(data, size, key, plainSize);
  if (header) {
    uint8_t again[qorv::CacheEntryHeader::kSize];
    qorv::EncodeEntryHeader(*header, again);
    Require(std::memcmp(again, data, sizeof again) == 0, "an accepted header encodes to the same bytes");
  }

  qorv::CacheSettings settings;
  settings.folder = qorv::fuzz::ScratchFolder() + "/cache";
  ::mkdir(settings.folder.c_str(), 0700);
  qorv::CBlockCache cache(settings);
  const std::string path = settings.folder + "/" + qorv::EntryFileName(key);
  // Looked up held in memory and read from the file: both must agree.
  std::vector<uint8_t> room;
  for (std::vector<uint8_t>* held : {&room, static_cast<std::vector<uint8_t>*>(nullptr)}) {
    qorv::fuzz::WriteBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
    std::unique_ptr<qorv::CCacheEntryReader> entry = cache.Find(key, plainSize, held);
    struct stat st{};
    if (!entry) {
      Require(::stat(path.c_str(), &st) != 0, "a refused entry is removed");
      continue;
    }
    Require(bool(header), "an entry is accepted only with a good header");
    Require(entry->StoredSize() + qorv::CacheEntryHeader::kSize == size,
            "an accepted entry is exactly its header's size");
    std::vector<uint8_t> stored;
    uint8_t buffer[4096];
    for (;;) {
      qorv::Result<std::span<const uint8_t>> got = entry->Next(buffer, sizeof buffer);
      Require(bool(got), "an accepted entry reads");
      if (got->empty()) break;
      stored.insert(stored.end(), got->begin(), got->end());
    }
    Require(stored.size() == entry->StoredSize(), "the stored bytes read are as many as the header says");
    Require(std::memcmp(stored.data(), data + qorv::CacheEntryHeader::kSize, stored.size()) == 0,
            "the stored bytes read are the entry's");
    Require(entry->ReadWhole().ok(), "an entry read through is whole");
    Require(qorv::CheckEntryContent(stored, key, plainSize).ok(), "an accepted entry inflates to its key's content");
  }
  return 0;
}
