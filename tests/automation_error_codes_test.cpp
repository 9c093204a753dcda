// The error codes the automation objects answer, through IDispatch as a
// script sees them: a missing folder against a missing file, a stream used
// against the mode it was opened with, positions and sizes out of range,
// and a text of the program's own for every number it returns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/languages/message_manager.h"
#include "objects/streams/base_stream.h"
#include "objects/streams/file_stream.h"
#include "objects/sysinfo/sys_info.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "support/dispatch_client.h"
#include "support/object_count_guard.h"
#include "support/quiet_system_source.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

using test::CallResult;
using test::DispatchClient;
using test::DispatchOf;
using test::Variant;

// Win32 codes in HRESULT form, with facility 7 and the code in the low 16 bits, so HRESULT_CODE
// gives back 2, 3, 5, 14 and 1001 for these five; IsWin32Facility below selects them for the text
// check.
constexpr HRESULT kFileNotFound = HRESULT(0x80070002u);
constexpr HRESULT kPathNotFound = HRESULT(0x80070003u);
constexpr HRESULT kAccessDenied = HRESULT(0x80070005u);
constexpr HRESULT kOutOfMemory = HRESULT(0x8007000Eu);
constexpr HRESULT kNestedTooDeeply = HRESULT(0x800703E9u);

// Values passed as the Open mode: kModeBoth is kModeRead | kModeWrite, and the mode 0 cases expect
// neither reading nor writing to be allowed.
constexpr short kModeNone = 0, kModeRead = 1, kModeWrite = 2, kModeBoth = 3;
// Known contents of data.txt, read back after the cases to show that no failed call wrote to the
// file.
const std::string kContent = "first line\nsecond line\n";

// Copies the bytes into a one-dimensional VT_UI1 SAFEARRAY with lower bound 0, bracketing the copy
// with access and unaccess, then hands the array to a Variant through Adopt so the Variant owns
// and frees it.
Variant ByteArray(const std::vector<uint8_t>& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
  SafeArrayUnaccessData(array);
  VARIANT v;
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array;
  return Variant::Adopt(v);
}

// Arrays of one VARIANT, each holding the next, 200 deep around a VT_I4.
std::vector<uint8_t> NestedArrays(int depth) {
  const std::vector<uint8_t> level = {0x0C, 0x20, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The same level is repeated depth times and a tail is added for the innermost value, so depth
  // 200 gives 200 * 12 + 6 = 2406 bytes.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), level.begin(), level.end());
  bytes.insert(bytes.end(), {0x03, 0x00, 0x07, 0x00, 0x00, 0x00});
  return bytes;
}

// Gives each test a temporary folder holding only data.txt; each helper builds a fresh object
// through its Create and reaches it only through IDispatch.
class AutomationErrorCodes : public test::CountedTest {
 protected:
  // Runs before each test, so every case finds data.txt holding kContent.
  void SetUp() override { m_dir.WriteFile("data.txt", kContent); }

  DispatchClient File() {
    return DispatchClient(DispatchOf(CFileStream::Create()->Identity()).Get());
  }
  // A failing Open is reported but the client is still returned, so the case fails on its own
  // check rather than stopping the loop.
  DispatchClient OpenFile(short mode) {
    DispatchClient file = File();
    EXPECT_EQ(file.Call(u"Open", {Variant(Path("data.txt")), Variant(mode)}).hr, S_OK);
    return file;
  }
  // Opens an empty memory stream; given bytes are written and Position is set back to 0, so a
  // following ReadVariant or Position starts at the first byte.
  DispatchClient Memory(const std::vector<uint8_t>& bytes = {}) {
    DispatchClient memory(DispatchOf(CBaseStream::Create()->Identity()).Get());
    EXPECT_EQ(memory.Call(u"Open").hr, S_OK);
    if (!bytes.empty()) {
      EXPECT_EQ(memory.Call(u"Write", {ByteArray(bytes)}).hr, S_OK);
      EXPECT_EQ(memory.Put(u"Position", Variant(0.0)).hr, S_OK);
    }
    return memory;
  }
  DispatchClient Languages() {
    return DispatchClient(DispatchOf(CMessageManager::Create()->Identity()).Get());
  }
  DispatchClient SysInfo() {
    return DispatchClient(DispatchOf(CSysInfo::Create(test::QuietMachine())->Identity()).Get());
  }
  // Absolute path under the temporary folder, turned from UTF-8 into the UTF-16 text a Variant
  // takes.
  std::u16string Path(const std::string& rel) const { return Utf8ToUtf16(m_dir / rel); }

  test::TempDir m_dir;
};

TEST_F(AutomationErrorCodes, EachFailureGivesItsNumberAndAText) {
  struct Case {
    const char* what;
    std::function<CallResult()> call;
    HRESULT expected;
  };
  // Each lambda builds its own object, so the calls run one at a time inside the loop, each under
  // the SCOPED_TRACE that names it.
  const Case cases[] = {
      // A missing name in a folder that exists, against a folder that does not.
      {"Open of a missing file", [&] { return File().Call(u"Open", {Variant(Path("none.txt")), Variant(kModeRead)}); },
       kFileNotFound},
      {"Open in a missing folder",
       [&] { return File().Call(u"Open", {Variant(Path("none/x.txt")), Variant(kModeRead)}); }, kPathNotFound},
      {"Create in a missing folder", [&] { return File().Call(u"Create", {Variant(Path("none/x.txt"))}); },
       kPathNotFound},
      {"Open to create in a missing folder",
       [&] { return File().Call(u"Open", {Variant(Path("none/x.txt")), Variant(short(kModeBoth | 16))}); },
       kPathNotFound},
      {"CopyTo a missing folder",
       [&] { return OpenFile(kModeRead).Call(u"CopyTo", {Variant(Path("none/copy.txt"))}); }, kPathNotFound},
      {"CopyFrom a missing file", [&] { return Memory().Call(u"CopyFrom", {Variant(Path("none.txt"))}); },
       kFileNotFound},
      {"Languages.Save to a missing folder", [&] { return Languages().Call(u"Save", {Variant(Path("none/x.lng"))}); },
       kPathNotFound},
      {"Languages.Load from a missing folder",
       [&] { return Languages().Call(u"Load", {Variant(Path("none/x.lng"))}); }, kPathNotFound},
      {"SysInfo.Save to a missing folder", [&] { return SysInfo().Call(u"Save", {Variant(Path("none/x.bin"))}); },
       kPathNotFound},
      // The open's mode decides what may be done, whatever the descriptor.
      {"Write to a read-only file",
       [&] { return OpenFile(kModeRead).Call(u"Write", {ByteArray({'x'})}); }, kAccessDenied},
      {"WriteLine to a read-only file", [&] { return OpenFile(kModeRead).Call(u"WriteLine", {Variant(u"x")}); },
       kAccessDenied},
      {"Size of a read-only file", [&] { return OpenFile(kModeRead).Put(u"Size", Variant(1.0)); }, kAccessDenied},
      {"Read from a write-only file", [&] { return OpenFile(kModeWrite).Call(u"Read", {Variant(4)}); },
       kAccessDenied},
      {"ReadLine from a write-only file", [&] { return OpenFile(kModeWrite).Call(u"ReadLine"); }, kAccessDenied},
      {"Read from a file opened with mode 0", [&] { return OpenFile(kModeNone).Call(u"Read", {Variant(4)}); },
       kAccessDenied},
      {"ReadLine from a file opened with mode 0", [&] { return OpenFile(kModeNone).Call(u"ReadLine"); },
       kAccessDenied},
      {"CopyTo from a file opened with mode 0",
       [&] { return OpenFile(kModeNone).Call(u"CopyTo", {Variant(Memory().target())}); }, kAccessDenied},
      {"Write to a file opened with mode 0", [&] { return OpenFile(kModeNone).Call(u"Write", {ByteArray({'x'})}); },
       kAccessDenied},
      // Out of range is one answer for every stream.
      {"Size -1 of a memory stream", [&] { return Memory().Put(u"Size", Variant(-1.0)); }, DISP_E_OVERFLOW},
      {"Size -1 of a file", [&] { return OpenFile(kModeBoth).Put(u"Size", Variant(-1.0)); }, DISP_E_OVERFLOW},
      {"Size 2^64 of a file", [&] { return OpenFile(kModeBoth).Put(u"Size", Variant(18446744073709551616.0)); },
       DISP_E_OVERFLOW},
      {"Position before the start of a memory stream",
       [&] { return Memory({1, 2, 3}).Put(u"Position", Variant(-10.0)); }, DISP_E_OVERFLOW},
      {"Position before the start of a file", [&] { return OpenFile(kModeRead).Put(u"Position", Variant(-100.0)); },
       DISP_E_OVERFLOW},
      // Numbers with no errno behind them still have a text.
      {"ReadVariant of values nested 200 deep", [&] { return Memory(NestedArrays(200)).Call(u"ReadVariant"); },
       kNestedTooDeeply},
      {"ReadVariant of an array without dimensions",
       [&] { return Memory({0x03, 0x20, 0x00, 0x00}).Call(u"ReadVariant"); }, kOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CallResult result = c.call();
    // A failure raised as an exception arrives as DISP_E_EXCEPTION with the real number in the
    // exception info's scode; any other failure is the return value itself, so both kinds compare
    // against one expected code.
    const HRESULT got = result.hr == DISP_E_EXCEPTION ? result.error.info().scode : result.hr;
    EXPECT_EQ(got, c.expected) << std::hex << got;
    // Only Win32-facility numbers must come as an exception with a description; the
    // DISP_E_OVERFLOW cases stop at the number check.
    if (IsWin32Facility(c.expected)) {
      ASSERT_EQ(result.hr, DISP_E_EXCEPTION);
      const std::string text = Utf16ToUtf8(result.error.Description());
      // The description must be the program's own text for the code, for example 0x80070003 gives
      // HRESULT_CODE 3 and Win32ErrorText(3), and never the generic System error fallback.
      EXPECT_EQ(text, Win32ErrorText(HRESULT_CODE(c.expected)));
      EXPECT_EQ(text.find("System error"), std::string::npos) << text;
    }
  }
  // Nothing above wrote to the file, and a missing folder stayed missing.
  EXPECT_EQ(test::ReadFileBytes(m_dir / "data.txt"), kContent);
  // The failed Create, Open, CopyTo and Save calls into none/ must not have left that folder
  // behind, so data.txt is the only entry.
  EXPECT_EQ(test::ListFolder(m_dir.Path()), "data.txt");
}

// Checks the text table directly, without any object: each listed number needs a non-empty text
// that is not the generic fallback.
TEST(Win32ErrorTexts, EveryNumberTheProgramReturnsHasAWordedText) {
  // The numbers of docs/automation.md's error table.
  const uint32_t documented[] = {1,  2,  3,  4,  5,  6,  8,  13,  14,  29,  30,  31,  32,  33,  38,  50,   80,
                                 87, 109, 110, 112, 123, 126, 145, 170, 183, 206, 267, 534, 1001};
  for (const uint32_t code : documented) {
    const std::string text = Win32ErrorText(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find("System error"), std::string::npos) << code << ": " << text;
  }
  // The nesting code has one exact wording.
  EXPECT_EQ(Win32ErrorText(kErrorNestingTooDeep), "The data is nested too deeply.");
  // Each entry of the program's own text list must map back to its message name, compared as C
  // strings.
  for (const Win32OwnErrorText& own : Win32OwnErrorTexts())
    EXPECT_STREQ(Win32ErrorMessageName(own.code), own.messageName) << own.code;
  EXPECT_EQ(Win32ErrorMessageName(kErrorFileNotFound), nullptr);  // the C library's text
}

}  // namespace
}  // namespace qorv
