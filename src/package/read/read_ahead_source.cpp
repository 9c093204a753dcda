/*
 * Feeds one block's bytes to a decoder through positioned reads on a shared descriptor.
 * CPositionedSource reads only when asked. CReadAheadSource runs a thread that fills a ring of
 * kSlots buffers, deciphering each one as it is read, while Read drains the head slot. m_head and
 * m_filled, guarded by m_lock and signalled through m_changed, decide which side owns each slot.
 */
#include "package/read/read_ahead_source.h"

#include <algorithm>
#include <cstring>

#include "package/format/package_format.h"
#include "platform/fd.h"

namespace qorv {

Result<size_t> CPositionedSource::Read(void* buffer, size_t count) {
  // Example: at pos 100 with blockEnd 150 and end 1000, a read is capped at 50 bytes, and the next
  // read, from 150, may take up to 850. The inner min keeps a position past stop from underflowing
  // the count.
  const uint64_t stop = m_pos < m_blockEnd ? std::min(m_blockEnd, m_end) : m_end;
  const size_t want = size_t(std::min<uint64_t>(count, stop - std::min(m_pos, stop)));
  if (want == 0) return size_t(0);
  Result<size_t> got = ReadFullAt(m_fd, buffer, want, m_pos, m_path);
  if (got) m_pos += *got;
  return got;
}

CReadAheadSource::CReadAheadSource(int fd, const std::string& path, const uint8_t* key, uint64_t offset,
                                   uint64_t aheadEnd, uint64_t end)
    : m_fd(fd), m_path(path), m_rc4(key), m_pos(offset), m_aheadEnd(std::min(aheadEnd, end)), m_end(end) {
  // The slots are sized before the thread starts, because the thread writes into them at once.
  for (Slot& slot : m_slots) slot.bytes.resize(kSlotSize);
  m_thread = std::thread([this] { ReadAhead(); });
}

CReadAheadSource::CReadAheadSource(int fd, const std::string& path, const CKeystream& keystream, uint64_t offset,
                                   uint64_t aheadEnd, uint64_t end)
    : m_fd(fd), m_path(path), m_rc4(keystream), m_pos(offset), m_aheadEnd(std::min(aheadEnd, end)), m_end(end) {
  for (Slot& slot : m_slots) slot.bytes.resize(kSlotSize);
  m_thread = std::thread([this] { ReadAhead(); });
}

CReadAheadSource::~CReadAheadSource() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_quit = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void CReadAheadSource::ReadAhead() {
  std::unique_lock<std::mutex> hold(m_lock);
  while (m_pos < m_aheadEnd) {
    m_changed.wait(hold, [&] { return m_filled < kSlots || m_quit; });
    if (m_quit) break;
    // The slot after the filled ones is this thread's alone until counted.
    Slot& slot = m_slots[(m_head + m_filled) % kSlots];
    const uint64_t at = m_pos;
    const size_t want = size_t(std::min<uint64_t>(kSlotSize, m_aheadEnd - at));
    // The lock is dropped for the read and the decipher so that Read can drain other slots
    // meanwhile. m_pos moves only on this thread while it runs, so at stays valid.
    hold.unlock();
    Result<size_t> got = ReadFullAt(m_fd, slot.bytes.data(), want, at, m_path);
    if (got) m_rc4.Apply(slot.bytes.data(), *got);
    hold.lock();
    if (!got) {
      m_failure = std::move(got).error();
      break;
    }
    // A read that returns nothing ends the thread, and whatever lies beyond is left to ReadHere at
    // the unchanged m_pos.
    if (*got == 0) break;
    slot.length = *got;
    slot.taken = 0;
    m_pos += *got;
    ++m_filled;
    m_changed.notify_all();
  }
  m_ahead = false;
  m_changed.notify_all();
}

Result<size_t> CReadAheadSource::Read(void* buffer, size_t count) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_changed.wait(hold, [&] { return m_filled > 0 || !m_ahead; });
  // With no slot filled, the thread has ended. A stored failure is returned on this and every
  // later call. Otherwise reading goes on here from m_pos, with the cipher state the thread left,
  // so the bytes stay in stream order.
  if (m_filled == 0) {
    if (!m_failure.ok()) return m_failure;
    hold.unlock();
    return ReadHere(buffer, count);
  }
  Slot& slot = m_slots[m_head];
  hold.unlock();
  // The head slot stays the reader's while it is counted as filled.
  const size_t n = std::min(count, slot.length - slot.taken);
  std::memcpy(buffer, slot.bytes.data() + slot.taken, n);
  slot.taken += n;
  // Only a fully emptied slot goes back to the thread; the notify wakes the thread if all kSlots
  // were full.
  if (slot.taken == slot.length) {
    hold.lock();
    m_head = (m_head + 1) % kSlots;
    --m_filled;
    hold.unlock();
    m_changed.notify_all();
  }
  return n;
}

Result<size_t> CReadAheadSource::ReadHere(void* buffer, size_t count) {
  const size_t want = size_t(std::min<uint64_t>(count, m_end - std::min(m_pos, m_end)));
  if (want == 0) return size_t(0);
  Result<size_t> got = ReadFullAt(m_fd, buffer, want, m_pos, m_path);
  if (!got) return got;
  m_rc4.Apply(static_cast<uint8_t*>(buffer), *got);
  m_pos += *got;
  return got;
}

}  // namespace qorv
