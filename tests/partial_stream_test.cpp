// The storage streams that implement part of IStream answer alike for what
// they leave out: E_NOINTERFACE with a null pointer for a foreign interface,
// E_NOTIMPL for each member they do not implement.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "objects/streams/stream_storage.h"
#include "objects/streams/url_stream.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant_holder.h"
#include "support/object_count_guard.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

// Each member of IStream but Read, called with harmless arguments on a
// stream that holds "hello".
enum class Member { kWrite, kSeek, kSetSize, kCopyTo, kCommit, kRevert, kLockRegion, kUnlockRegion, kStat, kClone };
// Loops use this array to reach every member, so a new enumerator must be added here as well.
constexpr Member kMembers[] = {Member::kWrite,  Member::kSeek,       Member::kSetSize,      Member::kCopyTo,
                               Member::kCommit, Member::kRevert,     Member::kLockRegion,   Member::kUnlockRegion,
                               Member::kStat,   Member::kClone};

HRESULT Call(IStream* stream, Member member) {
  // Both values stay zero for most calls: Seek goes to offset 0, CopyTo copies no bytes, and the
  // locks cover a zero-length region at offset 0.
  ULARGE_INTEGER size{};
  LARGE_INTEGER move{};
  switch (member) {
    case Member::kWrite: {
      // Starting at 9 shows whether a Write that is not implemented sets the count it reports to
      // 0.
      ULONG written = 9;
      const HRESULT hr = stream->Write("!", 1, &written);
      if (hr == E_NOTIMPL) {
        EXPECT_EQ(written, 0u);
      }
      return hr;
    }
    case Member::kSeek: return stream->Seek(move, STREAM_SEEK_SET, nullptr);
    // A size of 5 matches "hello", so a stream that implements SetSize keeps its length.
    case Member::kSetSize: size.QuadPart = 5; return stream->SetSize(size);
    case Member::kCopyTo: return stream->CopyTo(stream, size, nullptr, nullptr);
    case Member::kCommit: return stream->Commit(0);
    case Member::kRevert: return stream->Revert();
    case Member::kLockRegion: return stream->LockRegion(size, size, LOCKTYPE_WRITE);
    case Member::kUnlockRegion: return stream->UnlockRegion(size, size, LOCKTYPE_WRITE);
    case Member::kStat: {
      STATSTG stat{};
      return stream->Stat(&stat, STATFLAG_NONAME);
    }
    case Member::kClone: {
      // Starting as a non-null pointer shows whether a Clone that is not implemented sets its
      // output to null.
      IStream* copy = stream;
      const HRESULT hr = stream->Clone(&copy);
      if (hr == E_NOTIMPL) {
        EXPECT_EQ(copy, nullptr);
      }
      return hr;
    }
  }
  // This is reached only for a value outside the enum.
  return E_UNEXPECTED;
}

// Any member not listed in implemented must answer E_NOTIMPL; the listed ones must answer anything
// else.
struct Row {
  const char* name;
  std::function<ComPtr<IStream>(const test::TempDir&)> make;
  std::set<Member> implemented;
};

// The helpers check with EXPECT rather than ASSERT because they return a value.
ComPtr<IStream> MemoryStreamWithHello(const test::TempDir&) {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateBufferStream(0, stream.Put()), S_OK);
  EXPECT_EQ(stream->Write("hello", 5, nullptr), S_OK);
  return stream;
}

ComPtr<IStream> VariantStreamWithHello(const test::TempDir&) {
  CVariant text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"hello");
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateVariantReadStream(text, stream.Put()), S_OK);
  return stream;
}

ComPtr<IStream> UrlStreamWithHello(const test::TempDir& dir) {
  dir.WriteFile("hello.txt", "hello");
  ComPtr<IStream> stream;
  EXPECT_EQ(OpenUrlStream("file://" + (dir / "hello.txt"), stream.Put()), S_OK);
  return stream;
}

// Only the memory stream implements any of the listed members; the variant and url streams are
// expected to answer E_NOTIMPL to all ten.
const Row kRows[] = {
    {"memory", MemoryStreamWithHello, {Member::kWrite, Member::kSeek, Member::kSetSize, Member::kStat}},
    {"variant", VariantStreamWithHello, {}},
    {"url", UrlStreamWithHello, {}},
};

class PartialStream : public test::CountedTest {
 protected:
  test::TempDir m_dir;
};

TEST_F(PartialStream, ForeignInterfacesAndUnusedMembersAnswerAlike) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ComPtr<IStream> stream = row.make(m_dir);
    ASSERT_TRUE(stream);
    // These three interfaces must return the stream's own pointer; the Release undoes the
    // reference that QueryInterface added.
    for (const IID& iid : {IID_IUnknown, IID_ISequentialStream, IID_IStream}) {
      void* out = nullptr;
      EXPECT_EQ(stream->QueryInterface(iid, &out), S_OK);
      EXPECT_EQ(out, static_cast<void*>(stream.Get()));
      if (out) static_cast<IUnknown*>(out)->Release();
    }
    for (const IID& iid : {IID_IDispatch, IID_IMarshal, IID_IPersistStreamInit, GUID_NULL}) {
      // A non-null value is set first so the test sees E_NOINTERFACE clear the output to null.
      void* out = reinterpret_cast<void*>(uintptr_t(0x1234));
      EXPECT_EQ(stream->QueryInterface(iid, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(stream->QueryInterface(IID_IStream, nullptr), E_POINTER);
    for (Member member : kMembers) {
      const HRESULT hr = Call(stream.Get(), member);
      if (row.implemented.count(member)) EXPECT_NE(hr, E_NOTIMPL) << "member " << int(member);
      else EXPECT_EQ(hr, E_NOTIMPL) << "member " << int(member);
    }
  }
}

TEST_F(PartialStream, StatGivesTheSizeWhereTheStreamKnowsIt) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ComPtr<IStream> stream = row.make(m_dir);
    ASSERT_TRUE(stream);
    STATSTG stat{};
    // Starting at 77 shows whether Stat wrote a size or left the structure alone.
    stat.cbSize.QuadPart = 77;
    const HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (row.implemented.count(Member::kStat)) {
      EXPECT_EQ(hr, S_OK);
      // 5 is the length of "hello".
      EXPECT_EQ(stat.cbSize.QuadPart, 5u);
    } else {
      EXPECT_EQ(hr, E_NOTIMPL);
      EXPECT_EQ(stat.cbSize.QuadPart, 77u);  // left as it was
    }
  }
}

}  // namespace
}  // namespace qorv
