// The script bridge seen from both sides: a test object without type
// information records exactly which VARIANTs a script's calls deliver, and
// answers with VARIANTs the script must see as the right values. Reference
// counts must balance once the engine is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "automation/auto_object.h"
#include "objects/languages/message_manager.h"
#include "platform/com/variant_holder.h"
#include "platform/unicode.h"
#include "objects/streams/url_stream.h"
#include "platform/win32_error.h"
#include "script/hresult_text.h"
#include "script/script_host.h"
#include "support/object_count_guard.h"

namespace qorv {
namespace {

using script::CScriptHost;
using script::ScriptOptions;
using script::ScriptResult;

// An IDispatch without type information, owned by the test: it counts its
// references (an extra Release shows as a count below 1) and keeps the last
// call it received.
class EchoObject : public IDispatch {
 public:
  // Ids run from 1 to 10; DISPID_VALUE (0) is outside the enum but Invoke answers it when the
  // object itself is called.
  enum Member : DISPID { kEcho = 1, kValue, kArgCount, kFail, kFailPlain, kGrid, kNullText, kNullObject, kMoney, kWide };

  // m_value starts empty, so reading value before any put gives an empty VARIANT.
  EchoObject() { VariantInit(&m_value); }
  ~EchoObject() {
    VariantClear(&m_value);
    ClearLast();
  }
  EchoObject(const EchoObject&) = delete;
  EchoObject& operator=(const EchoObject&) = delete;

  // The count starts at 1 for the fixture's own hold; Release never frees, so an extra Release or
  // a leaked AddRef stays visible here.
  ULONG references = 1;
  WORD lastFlags = 0;
  UINT lastNamedCount = 0;
  DISPID lastNamed = 0;
  // This starting value is one no member here uses, so it means no call has been received yet.
  DISPID lastId = -100;
  // The copies own their contents, including references on objects, until ClearLast releases them.
  std::vector<VARIANT> lastArgs;  // script order

  // Only IUnknown and IDispatch are offered; each success adds a reference the caller must
  // release.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Release never deletes, because the object is a member of the fixture.
  ULONG Release() override { return --references; }
  // A count of 0 leaves the engine only GetIDsOfNames, so it cannot tell methods from properties.
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Names are matched ignoring ASCII case, so Echo and ECHO both map to kEcho; an unknown name
  // gets DISPID_UNKNOWN, the other ids are still filled, and the call returns DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const std::pair<std::u16string_view, DISPID> kNames[] = {
        {u"echo", kEcho},         {u"value", kValue},         {u"argcount", kArgCount},
        {u"fail", kFail},         {u"failplain", kFailPlain}, {u"grid", kGrid},
        {u"nulltext", kNullText}, {u"nullobject", kNullObject}, {u"money", kMoney}, {u"wide", kWide}};
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (const auto& [name, id] : kNames)
        if (CompareNoCaseAscii(name, names[i]) == 0) ids[i] = id;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* error,
                 UINT*) override {
    // Recording comes first, so failing and unknown calls are recorded too.
    Record(id, flags, *params);
    // For a property put the value is the one named argument, so positional excludes it.
    const UINT positional = params->cArgs - params->cNamedArgs;
    CVariant out;
    switch (id) {
      case DISPID_VALUE:
        out.vt = VT_BSTR;
        // The text reports the positional count, so echo(1, 2) answers "default 2".
        out.bstrVal = SysAllocString(u"default " + Utf8ToUtf16(std::to_string(positional)));
        break;
      case kEcho:
        // rgvarg holds arguments in reverse, so index cArgs - 1 is the script's first argument;
        // with no arguments nothing is copied.
        if (positional) VariantCopy(&out, &params->rgvarg[params->cArgs - 1]);
        break;
      case kValue:
        // The put value is rgvarg[0]; VariantCopy's HRESULT is returned directly, and no result is
        // produced.
        if (flags & DISPATCH_PROPERTYPUT) return VariantCopy(&m_value, &params->rgvarg[0]);
        VariantCopy(&out, &m_value);
        break;
      case kArgCount:
        out.vt = VT_I4;
        // Named arguments are counted as well, unlike DISPID_VALUE, which counts only positional
        // ones.
        out.lVal = static_cast<LONG>(params->cArgs);
        break;
      case kFail:
        // EXCEPINFO is filled only when the caller supplied one; DISP_E_EXCEPTION tells the caller
        // to read it, and scode E_ACCESSDENIED is the 0x80070005 the script expects.
        if (error) {
          error->bstrDescription = SysAllocString(u"It broke.");
          error->bstrSource = SysAllocString(u"EchoSource");
          error->scode = E_ACCESSDENIED;
        }
        return DISP_E_EXCEPTION;
      case kFailPlain:
        // No EXCEPINFO here, so the host must make the message itself from the HRESULT.
        return E_INVALIDARG;
      case kGrid: {
        // Two rows of three, lower bounds 1; element (i, j) is 10 i + j.
        SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 1}};  // first dimension first
        // Each bound is {cElements, lLbound}, so both dimensions start at 1, with 2 and 3
        // elements.
        SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
        for (LONG i = 1; i <= 2; ++i)
          for (LONG j = 1; j <= 3; ++j) {
            LONG indices[2] = {i, j};
            LONG value = 10 * i + j;
            SafeArrayPutElement(array, indices, &value);
          }
        out.vt = VT_ARRAY | VT_I4;
        out.parray = array;
        break;
      }
      case kNullText:
        out.vt = VT_BSTR;
        // A null BSTR means an empty string, which the script must see as ''.
        out.bstrVal = nullptr;
        break;
      case kNullObject:
        out.vt = VT_DISPATCH;
        out.pdispVal = nullptr;
        break;
      case kMoney:
        out.vt = VT_CY;
        // Currency is scaled by 10000, so 123456 reaches the script as 12.3456.
        out.cyVal.int64 = 123456;
        break;
      case kWide:
        out.vt = VT_UI8;
        // 2 to the power 40 is 1099511627776, which a double holds exactly.
        out.ullVal = 1ull << 40;
        break;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    // The caller may pass no result pointer, and then the value is not handed over.
    if (result) *result = out.Detach();
    return S_OK;
  }

  void ClearLast() {
    // VariantClear frees strings and arrays and releases object references held by the copies.
    for (VARIANT& v : lastArgs) VariantClear(&v);
    lastArgs.clear();
  }

 private:
  void Record(DISPID id, WORD flags, const DISPPARAMS& params) {
    // The previous call's copies are released first, so only the latest call is kept.
    ClearLast();
    lastId = id;
    lastFlags = flags;
    lastNamedCount = params.cNamedArgs;
    // Only the first named id is kept; a property put passes exactly one.
    lastNamed = params.cNamedArgs ? params.rgdispidNamedArgs[0] : 0;
    // This walks rgvarg backwards to restore script order: for echo.Echo(1, 2), rgvarg is [2, 1]
    // and lastArgs becomes [1, 2].
    for (UINT i = params.cArgs; i-- > 0;) {
      VARIANT copy;
      VariantInit(&copy);
      // Copying an object argument adds a reference to it, which is why the recorded arguments
      // must be cleared before references are checked.
      VariantCopy(&copy, &params.rgvarg[i]);
      lastArgs.push_back(copy);
    }
  }
  VARIANT m_value;
};

class ScriptBridgeTest : public test::CountedTest {
 protected:
  ~ScriptBridgeTest() override {
    echo.ClearLast();  // the recorded arguments hold references of their own
    // Anything other than 1 means the host released too often or kept references after its engine
    // was destroyed.
    EXPECT_EQ(echo.references, 1u) << "the script host left references on the object";
  }

  // Runs code with the echo object as the global "echo"; the engine is
  // destroyed before this returns.
  ScriptResult Run(const std::string& code, FILE* out = nullptr) {
    ScriptOptions options;
    // The host gets the address of the member object, so echo outlives every host made here.
    options.objects.emplace_back("echo", ComPtr<IDispatch>(&echo));
    if (out) options.out = out;
    CScriptHost host(std::move(options));
    EXPECT_TRUE(host.ok());
    // The host is destroyed when Run returns, after the result has been produced.
    return host.Run(code, "test.js");
  }
  void ExpectPasses(const std::string& code) {
    const ScriptResult result = Run(code);
    EXPECT_EQ(result.status, 0) << result.error << "\n in: " << code;
  }

  EchoObject echo;
};

TEST_F(ScriptBridgeTest, ScriptValuesArriveAsVariantsOfTheirType) {
  struct Case {
    const char* expression;
    VARTYPE vt;
  };
  // Only whole values that fit in 32 bits go as VT_I4; the values just past either limit, -0 and
  // NaN arrive as VT_R8.
  const Case cases[] = {
      {"1", VT_I4},          {"-2147483648", VT_I4},  {"2147483647", VT_I4},     {"2147483648", VT_R8},
      {"-2147483649", VT_R8}, {"1.5", VT_R8},          {"-0", VT_R8},             {"NaN", VT_R8},
      {"'x'", VT_BSTR},      {"''", VT_BSTR},         {"true", VT_BOOL},         {"null", VT_NULL},
      {"undefined", VT_EMPTY}, {"new Date(0)", VT_DATE}, {"new Uint8Array(2)", VT_ARRAY | VT_UI1},
      {"[1, 'a']", VT_ARRAY | VT_VARIANT}, {"echo", VT_DISPATCH},
  };
  for (const Case& c : cases) {
    // Each Run uses a fresh engine, but the recorded arguments stay on echo afterwards for
    // inspection.
    ASSERT_EQ(Run(std::string("echo.Echo(") + c.expression + ")").status, 0) << c.expression;
    ASSERT_EQ(echo.lastArgs.size(), 1u) << c.expression;
    EXPECT_EQ(echo.lastArgs[0].vt, c.vt) << c.expression;
  }
}

TEST_F(ScriptBridgeTest, ValuesKeepTheirContentOnTheWayIn) {
  ASSERT_EQ(Run("echo.Echo(-7)").status, 0);
  EXPECT_EQ(echo.lastArgs[0].lVal, -7);

  // A non-BMP character is a surrogate pair; a lone surrogate stays one unit.
  ASSERT_EQ(Run("echo.Echo('a\\u00e9\\ud83d\\ude00\\ud800')").status, 0);
  // The length is 5: a, é, two units for U+1F600, and the lone D800.
  EXPECT_EQ(BstrView(echo.lastArgs[0].bstrVal), std::u16string_view(u"a\u00e9\U0001F600\xD800", 5));

  // Dates count days from 1899-12-30; before it the time of day runs forward.
  ASSERT_EQ(Run("echo.Echo(new Date(Date.UTC(2000, 0, 1, 12)))").status, 0);
  // 2000-01-01 is 36526 days after 1899-12-30, and noon adds 0.5.
  EXPECT_DOUBLE_EQ(echo.lastArgs[0].date, 36526.5);
  ASSERT_EQ(Run("echo.Echo(new Date(Date.UTC(1899, 11, 29, 6)))").status, 0);
  // One day before the base is -1, and 6 hours is 0.25, which is added to the magnitude: -1.25
  // rather than -0.75.
  EXPECT_DOUBLE_EQ(echo.lastArgs[0].date, -1.25);

  // subarray(1) of [1, 2, 255] is [2, 255], so the view's offset must be honoured and the copy
  // rebased to lower bound 0.
  ASSERT_EQ(Run("echo.Echo(new Uint8Array([1, 2, 255]).subarray(1))").status, 0);
  SAFEARRAY* bytes = echo.lastArgs[0].parray;
  ASSERT_EQ(bytes->cDims, 1);
  EXPECT_EQ(bytes->rgsabound[0].cElements, 2u);
  EXPECT_EQ(bytes->rgsabound[0].lLbound, 0);
  EXPECT_EQ(static_cast<BYTE*>(bytes->pvData)[1], 255);

  ASSERT_EQ(Run("echo.Echo([1, 'a', [true]])").status, 0);
  SAFEARRAY* array = echo.lastArgs[0].parray;
  ASSERT_EQ(array->cDims, 1);
  EXPECT_EQ(array->rgsabound[0].lLbound, 0);
  ASSERT_EQ(array->rgsabound[0].cElements, 3u);
  auto* elements = static_cast<VARIANT*>(array->pvData);
  EXPECT_EQ(elements[0].vt, VT_I4);
  EXPECT_EQ(BstrView(elements[1].bstrVal), u"a");
  // A nested array becomes a nested SAFEARRAY of VARIANTs inside the outer one.
  EXPECT_EQ(elements[2].vt, VT_ARRAY | VT_VARIANT);
}

TEST_F(ScriptBridgeTest, VariantsComeBackAsScriptValues) {
  // Any mismatch throws, which gives a nonzero status and names the check that failed.
  ExpectPasses(R"(
    function check(ok, what) { if (!ok) throw new Error(what); }
    check(echo.Echo(1.5) === 1.5 && echo.Echo(-3) === -3, 'numbers');
    check(echo.Echo('a\ud83d\ude00\ud800') === 'a\ud83d\ude00\ud800', 'text');
    check(echo.Echo(true) === true && echo.Echo(false) === false, 'booleans');
    check(echo.Echo(null) === null && echo.Echo(undefined) === undefined, 'null and undefined');
    var d = echo.Echo(new Date(Date.UTC(1899, 11, 29, 6, 30)));
    check(d instanceof Date && d.getTime() === Date.UTC(1899, 11, 29, 6, 30), 'date ' + d);
    var bytes = echo.Echo(new Uint8Array([0, 7, 255]));
    check(bytes instanceof Uint8Array && bytes.length === 3 && bytes[2] === 255, 'bytes');
    var nested = echo.Echo([1, ['x', null], []]);
    check(JSON.stringify(nested) === '[1,["x",null],[]]', 'array ' + JSON.stringify(nested));
    check(JSON.stringify(echo.Grid()) === '[[11,12,13],[21,22,23]]', 'grid ' + JSON.stringify(echo.Grid()));
    check(echo.NullText() === '', 'null text');
    check(echo.NullObject() === null, 'null object');
    check(echo.Money() === 12.3456, 'currency');
    check(echo.Wide() === 1099511627776, 'unsigned 64-bit');
    var same = echo.Echo(echo);
    check(same.ArgCount(1, 2) === 2, 'an object passed in and back is usable');
  )");
}

TEST_F(ScriptBridgeTest, MissingTrailingArgumentsAreLeftOut) {
  // Only omitted trailing arguments are dropped; an undefined written explicitly is still passed
  // and counted.
  ExpectPasses(R"(
    if (echo.ArgCount() !== 0) throw new Error('none');
    if (echo.ArgCount(1) !== 1) throw new Error('one');
    if (echo.ArgCount(1, undefined) !== 2) throw new Error('an undefined that was written counts');
  )");
}

TEST_F(ScriptBridgeTest, PropertyPutPassesTheValueAsTheNamedArgument) {
  // The recorded call shows the property-put shape: one named argument with id DISPID_PROPERTYPUT.
  ASSERT_EQ(Run("echo.value = 42").status, 0);
  EXPECT_EQ(echo.lastId, EchoObject::kValue);
  EXPECT_EQ(echo.lastFlags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(echo.lastNamedCount, 1u);
  EXPECT_EQ(echo.lastNamed, DISPID_PROPERTYPUT);
  ASSERT_EQ(echo.lastArgs.size(), 1u);
  EXPECT_EQ(echo.lastArgs[0].lVal, 42);
  // Without type information a read gives a callable that also converts.
  ExpectPasses(R"(
    echo.Value = 'seven';
    if (echo.Value() !== 'seven') throw new Error('call');
    if (echo.Value + '!' !== 'seven!') throw new Error('conversion');
  )");
}

TEST_F(ScriptBridgeTest, CallingTheObjectCallsItsDefaultMember) {
  // The handler for DISPID_VALUE counts positional arguments, so two arguments give "default 2".
  ASSERT_EQ(Run("if (echo(1, 2) !== 'default 2') throw new Error('default');").status, 0);
  EXPECT_EQ(echo.lastId, DISPID_VALUE);
  // Both flags are set because, without type information, the host cannot tell a method from a
  // property.
  EXPECT_EQ(echo.lastFlags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_EQ(echo.lastArgs.size(), 2u);
}

TEST_F(ScriptBridgeTest, FailuresThrowErrorsWithNumberMessageAndSource) {
  // The codes are E_ACCESSDENIED, E_INVALIDARG, DISP_E_UNKNOWNNAME and DISP_E_TYPEMISMATCH; "| 0"
  // makes them signed 32-bit, as e.number is.
  ExpectPasses(R"(
    function expect(fn, number, message, source) {
      try { fn(); } catch (e) {
        if (e.number !== number || e.message !== message || e.source !== source)
          throw new Error('got ' + e.number + ' ' + e.message + ' [' + e.source + ']');
        return;
      }
      throw new Error('no error');
    }
    expect(function () { echo.Fail(); }, 0x80070005 | 0, 'It broke.', 'EchoSource');
    expect(function () { echo.FailPlain(); }, 0x80070057 | 0, 'Invalid argument.', '');
    expect(function () { echo.Missing; }, 0x80020006 | 0, 'Unknown name: Missing', '');
    expect(function () { echo.Missing = 1; }, 0x80020006 | 0, 'Unknown name: Missing', '');
    expect(function () { echo.Echo({}); }, 0x80020005 | 0,
           'A script object or function cannot be passed to an automation member; pass a value, an Array, ' +
           'a Uint8Array, a Date or an automation object.', '');
  )");
  const ScriptResult uncaught = Run("var x = 1;\n\necho.Fail();\n");
  EXPECT_EQ(uncaught.status, 1);
  EXPECT_EQ(uncaught.error, "test.js:3: It broke. (0x80070005)");
}

// The texts a script's error carries when the object gave none: each says
// what went wrong, never a bare number.
TEST(HResultTextTest, FailuresThatUsersMustTellApartHaveTheirOwnText) {
  const struct {
    HRESULT hr;
    const char* text;
  } cases[] = {
      {INET_E_CONNECTION_TIMEOUT, "The server did not answer in time: the connection timed out."},
      {INET_E_CANNOT_CONNECT, "Cannot connect to the server."},
      {INET_E_INVALID_CERTIFICATE, "The server's certificate is not trusted."},
      {HRESULT_FROM_WIN32(kErrorNestingTooDeep), "The data is nested too deeply."},
      {HRESULT_FROM_WIN32(kErrorWriteFault), "The data could not be written"},
      {HRESULT_FROM_WIN32(kErrorPathNotFound), "The path does not exist: a folder in it is missing or is a file"},
      {E_OUTOFMEMORY, "Out of memory."},
      {HRESULT(0x8004ABCDu), "Error 0x8004ABCD."},  // nothing known: the number, in full
  };
  // On failure the code is printed in hex to show which case broke.
  for (const auto& c : cases) EXPECT_EQ(script::HResultText(c.hr), c.text) << std::hex << c.hr;
}

// The object count is checked by the fixture's destructor once all wrappers held by the engine are
// gone.
TEST_F(ScriptBridgeTest, ReferencesBalanceWhenTheEngineIsDestroyed) {
  // Wrappers still held by globals at the end, and nested ones in arrays.
  ExpectPasses(R"(
    var kept = echo.Echo(echo);
    var list = echo.Echo([echo, [echo]]);
    for (var i = 0; i < 1000; ++i) echo.Echo(echo).ArgCount;
  )");
}

TEST_F(ScriptBridgeTest, ObjectsMadeAndDroppedInALongLoopAreReleasedAsTheLoopGoes) {
  // The difference from this starting count is what the loop leaves alive.
  const long before = LiveAutomationObjects();
  ScriptOptions options;
  // This host has no echo object; CreateObject makes the objects the loop drops.
  CScriptHost host(std::move(options));
  const ScriptResult result = host.Run(R"(
    for (var i = 0; i < 100000; ++i) {
      var languages = CreateObject('QORV.MessageManager');
      languages.AddLanguage('L' + i).AddMessage('a', 'b');
    }
  )", "loop.js");
  ASSERT_EQ(result.status, 0) << result.error;
  // A generous bound: the last iteration's objects may still be alive.
  EXPECT_LT(LiveAutomationObjects() - before, 100);
}

TEST_F(ScriptBridgeTest, PrintJoinsItsArgumentsWithSpaces) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(Run("print('a', 1, null, undefined, echo); print();", out).status, 0);
  std::rewind(out);
  // The buffer is zeroed, and at most 127 bytes are read.
  char text[128] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  // null and undefined print as words, the object as [object Object], and print() with no
  // arguments prints an empty line.
  EXPECT_EQ(std::string(text, n), "a 1 null undefined [object Object]\n\n");
}

TEST_F(ScriptBridgeTest, PrintToAClosedPipeThrowsAnErrorTheScriptSees) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  FILE* out = ::fdopen(fds[1], "w");
  ASSERT_NE(out, nullptr);
  // Ignoring SIGPIPE turns the failed write into an error instead of ending the process; the old
  // handler is restored afterwards.
  const auto old = std::signal(SIGPIPE, SIG_IGN);
  const ScriptResult result = Run(R"(
    try { print('lost'); throw new Error('print succeeded'); }
    catch (e) { if (e.number !== (0x8007006D | 0)) throw e; }
  )", out);
  std::signal(SIGPIPE, old);
  std::fclose(out);
  EXPECT_EQ(result.status, 0) << result.error;
}

TEST_F(ScriptBridgeTest, ExitEndsTheScriptWithItsStatus) {
  // exit stops the script at once, so the throw never runs, and an exit leaves no error text.
  const ScriptResult result = Run("exit(3); throw new Error('ran on');");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.error, "");
}

}  // namespace
}  // namespace qorv
