// What the value and object records share: exact-length reads and writes,
// the per-thread object list and the nesting guard.
#pragma once

#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/interfaces.h"

namespace qorv::serialisation {

// Repeats short reads until size bytes are in; kStreamEndedError when the
// stream ends first, the stream's error when it fails.
HRESULT ReadExact(IStream* stream, void* data, ULONG size);
// Reads size bytes into bytes in bounded pieces, so a lying size fails at
// the end of the stream instead of allocating the size up front.
HRESULT ReadBounded(IStream* stream, ULONGLONG size, std::vector<BYTE>& bytes);
HRESULT WriteExact(IStream* stream, const void* data, ULONGLONG size);
// The bytes between the stream's position and its end, when the stream
// knows both; false for a stream that cannot say (a URL, a foreign stream).
bool BytesLeft(IStream* stream, ULONGLONG& left);

template <class T>
HRESULT ReadValue(IStream* stream, T& value) {
  return ReadExact(stream, &value, sizeof value);
}
template <class T>
HRESULT WriteValue(IStream* stream, const T& value) {
  return WriteExact(stream, &value, sizeof value);
}

// The objects of the outermost object operation on this thread, numbered
// in the order their records began.
struct ObjectList {
  std::vector<ComPtr<IUnknown>> objects;
};

// Makes the list for the outermost object operation and removes it again;
// nested operations use the list that is there.
class ObjectListScope {
 public:
  ObjectListScope();
  ~ObjectListScope();
  ObjectListScope(const ObjectListScope&) = delete;
  ObjectListScope& operator=(const ObjectListScope&) = delete;

  ObjectList& List() { return *m_list; }

 private:
  ObjectList* m_list;
  bool m_owner;
};

// The list of the running operation; null outside one.
ObjectList* CurrentObjectList();

// Counts the nesting of values on this thread; Entered() is false beyond
// kMaxValueNesting.
class NestingGuard {
 public:
  NestingGuard();
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool Entered() const { return m_entered; }

 private:
  bool m_entered;
};

}  // namespace qorv::serialisation
