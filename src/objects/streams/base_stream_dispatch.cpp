// The member tables of IBaseStream and IFileStream and their dispatchers.
#include "automation/dispatch_call.h"
#include "automation/member_table.h"
#include "objects/program_interfaces.h"
#include "platform/com/thread_context.h"

namespace qorv {
namespace {

// The DISPIDs of both interfaces. The file members start at 101, so the two tables can share one
// enum without a clash.
enum : MEMBERID {
  kCodePage = 1,
  kEOS = 2,
  kHandle = 3,
  kLastModify = 4,
  kPosition = 5,
  kSize = 6,
  kType = 7,
  kOpen = 8,
  kRead = 9,
  kWrite = 10,
  kReadLine = 11,
  kWriteLine = 12,
  kWriteBlankLines = 13,
  kReadRawLine = 14,
  kReadText = 15,
  kWriteText = 16,
  kReadVariant = 17,
  kWriteVariant = 18,
  kClose = 19,
  kAttach = 20,
  kCopyTo = 21,
  kCopyFrom = 22,
  kSetEOS = 23,
  kFileCreate = 101,
  kFileOpen = 102,
};

// Defaults are handed to members unconverted, so each has the parameter's
// own type.
PARAMDESCEX* DefaultOf(VARTYPE type, LONG value) {
  // One default is allocated for each static ELEMDESC and is never freed. Because the tables are
  // static, it lasts for the whole program.
  PARAMDESCEX* d = new PARAMDESCEX{};  // lives as long as the tables
  d->cBytes = sizeof(PARAMDESCEX);
  d->varDefaultValue.vt = type;
  // Only VT_I2, VT_I4 and VT_BOOL get a value; any other type keeps the zeroed default.
  if (type == VT_I2) d->varDefaultValue.iVal = SHORT(value);
  if (type == VT_I4) d->varDefaultValue.lVal = value;
  if (type == VT_BOOL) d->varDefaultValue.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return d;
}

// This must equal the number of records in BaseMembers. CodePage, Position and Size each have a
// get and a put record, so 23 member ids give 26 records.
constexpr UINT kBaseCount = 26;

MemberRecord* BaseMembers() {
  static ELEMDESC i4[] = {Param(VT_I4)};
  static ELEMDESC r8[] = {Param(VT_R8)};
  static ELEMDESC limit[] = {OptionalParam(VT_I4, DefaultOf(VT_I4, 1048576))};
  // An omitted count becomes -1, which Read and ReadText treat as the rest of the data.
  static ELEMDESC count[] = {OptionalParam(VT_I4, DefaultOf(VT_I4, -1))};
  static ELEMDESC data[] = {Param(VT_VARIANT)};
  // WriteLine can be called without text, which writes a bare line end.
  static ELEMDESC line[] = {OptionalParam(VT_BSTR, DefaultEmptyText())};
  // WriteBlankLines writes one line when no count is given.
  static ELEMDESC blank[] = {OptionalParam(VT_I2, DefaultOf(VT_I2, 1))};
  static ELEMDESC text[] = {Param(VT_BSTR)};
  static ELEMDESC flags[] = {OptionalParam(VT_I2, DefaultOf(VT_I2, 7))};
  static ELEMDESC valueFlags[] = {Param(VT_VARIANT), OptionalParam(VT_I2, DefaultOf(VT_I2, 7))};
  static ELEMDESC stream[] = {Param(VT_UNKNOWN)};
  // The copy count is optional and has no default value. A missing count therefore arrives as
  // VT_ERROR, and CountArg turns it into -1, meaning all.
  static ELEMDESC copy[] = {Param(VT_VARIANT), OptionalParam(VT_R8)};
  // The get and put records of one property share a MEMBERID and differ only in invoke kind, which
  // FindRecord uses to tell them apart.
  static MemberRecord members[kBaseCount] = {
      Member(u"CodePage", {kCodePage, INVOKE_PROPERTYGET, 7, VT_I4}),
      Member(u"CodePage", {kCodePage, INVOKE_PROPERTYPUT, 8, VT_EMPTY, i4, 1}),
      Member(u"EOS", {kEOS, INVOKE_PROPERTYGET, 9, VT_BOOL}),
      Member(u"Handle", {kHandle, INVOKE_PROPERTYGET, 10, VT_I4}),
      Member(u"lastModify", {kLastModify, INVOKE_PROPERTYGET, 11, VT_DATE}),
      Member(u"Position", {kPosition, INVOKE_PROPERTYGET, 12, VT_R8}),
      Member(u"Position", {kPosition, INVOKE_PROPERTYPUT, 13, VT_EMPTY, r8, 1}),
      Member(u"Size", {kSize, INVOKE_PROPERTYGET, 14, VT_R8}),
      Member(u"Size", {kSize, INVOKE_PROPERTYPUT, 15, VT_EMPTY, r8, 1}),
      Member(u"Type", {kType, INVOKE_PROPERTYGET, 16, VT_I2}),
      Member(u"Open", {kOpen, INVOKE_FUNC, 17, VT_EMPTY, limit, 1}),
      Member(u"Read", {kRead, INVOKE_FUNC, 18, VT_VARIANT, count, 1}),
      Member(u"Write", {kWrite, INVOKE_FUNC, 19, VT_EMPTY, data, 1}),
      Member(u"ReadLine", {kReadLine, INVOKE_FUNC, 20, VT_BSTR}),
      Member(u"WriteLine", {kWriteLine, INVOKE_FUNC, 21, VT_EMPTY, line, 1}),
      Member(u"WriteBlankLines", {kWriteBlankLines, INVOKE_FUNC, 22, VT_EMPTY, blank, 1}),
      Member(u"ReadRawLine", {kReadRawLine, INVOKE_FUNC, 23, VT_VARIANT}),
      Member(u"ReadText", {kReadText, INVOKE_FUNC, 24, VT_BSTR, count, 1}),
      Member(u"WriteText", {kWriteText, INVOKE_FUNC, 25, VT_EMPTY, text, 1}),
      Member(u"ReadVariant", {kReadVariant, INVOKE_FUNC, 26, VT_VARIANT, flags, 1}),
      Member(u"WriteVariant", {kWriteVariant, INVOKE_FUNC, 27, VT_EMPTY, valueFlags, 2}),
      Member(u"Close", {kClose, INVOKE_FUNC, 28, VT_EMPTY}),
      Member(u"Attach", {kAttach, INVOKE_FUNC, 29, VT_EMPTY, stream, 1}),
      Member(u"CopyTo", {kCopyTo, INVOKE_FUNC, 30, VT_EMPTY, copy, 2}),
      Member(u"CopyFrom", {kCopyFrom, INVOKE_FUNC, 31, VT_EMPTY, copy, 2}),
      Member(u"setEOS", {kSetEOS, INVOKE_FUNC, 32, VT_EMPTY}),
  };
  return members;
}

const MemberRecord* FindRecord(MemberRecord* members, UINT count, DISPID id, bool put) {
  // This is a linear search on the id plus whether a put is wanted. Example: kPosition with put
  // true finds the PROPERTYPUT record; with put false it finds the PROPERTYGET record.
  for (UINT i = 0; i < count; ++i)
    if (members[i].desc.memid == id && put == (members[i].desc.invkind == INVOKE_PROPERTYPUT)) return &members[i];
  return nullptr;
}

// Only these three properties have put records, so only they are sent to DispatchPut.
bool IsProperty(DISPID id) { return id == kCodePage || id == kPosition || id == kSize; }

// The copy count: missing means everything.
double CountArg(VARIANT& value) { return value.vt == VT_ERROR ? -1.0 : value.dblVal; }

// A put whose value is an object takes the object's default value instead.
class PutValue {
 public:
  PutValue() { VariantInit(&m_value); }
  ~PutValue() { VariantClear(&m_value); }
  PutValue(const PutValue&) = delete;
  PutValue& operator=(const PutValue&) = delete;

  // params itself, or a copy whose value is the object's default value.
  HRESULT Resolve(DISPPARAMS* params, DISPPARAMS*& effective) {
    // By default the caller's parameters are used unchanged, including when there is no argument
    // at all.
    effective = params;
    if (!params || params->cArgs == 0) return S_OK;
    // The value being put is rgvarg[0]. Dereference follows a by-reference VARIANT to the value it
    // points at.
    VARIANT* given = Dereference(&params->rgvarg[0]);
    if (!given || (given->vt != VT_DISPATCH && given->vt != VT_UNKNOWN)) return S_OK;
    // A null object reference has no default value to take.
    if (!given->punkVal) return DISP_E_TYPEMISMATCH;
    IDispatch* object = nullptr;
    HRESULT hr = given->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object) return FAILED(hr) ? hr : DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The object's DISPID_VALUE property is read with no arguments into m_value. The thread's
    // error record is passed along to collect exception details.
    hr = object->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &m_value,
                        CurrentThreadContext().pErrorRecord, nullptr);
    object->Release();
    if (FAILED(hr)) return hr;
    // The copy keeps the caller's counts and named arguments and swaps in the resolved value. Both
    // live in this object, so effective stays valid only as long as the PutValue does.
    m_params = *params;
    m_params.rgvarg = &m_value;
    effective = &m_params;
    return S_OK;
  }

 private:
  VARIANT m_value;
  DISPPARAMS m_params{};
};

HRESULT DispatchPut(IBaseStream* stream, const MemberRecord& member, WORD flags, DISPPARAMS* params,
                    VARIANT* result) {
  // value stays alive for the whole function, so the resolved argument outlives the call below.
  PutValue value;
  DISPPARAMS* effective = nullptr;
  HRESULT hr = value.Resolve(params, effective);
  if (FAILED(hr)) return hr;
  CDispatchCall call(flags, effective, result);
  hr = call.PreparePut(member.desc);
  if (FAILED(hr)) return hr;
  VARIANT& v = call.PutValue();
  // The union field read matches the parameter type in the member table: VT_I4 for CodePage and
  // VT_R8 for Position and Size.
  switch (member.desc.memid) {
    case kCodePage: return call.Finish(stream->put_CodePage(v.lVal));
    case kPosition: return call.Finish(stream->put_Position(v.dblVal));
    case kSize: return call.Finish(stream->put_Size(v.dblVal));
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT DispatchBase(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  auto* stream = static_cast<IBaseStream*>(instance);
  // A put is recognised only for the three properties. Any other id called with put flags is
  // looked up as a get or a function.
  const bool put = IsProperty(id) && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF));
  const MemberRecord* member = FindRecord(BaseMembers(), kBaseCount, id, put);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  if (put) return DispatchPut(stream, *member, flags, params, result);

  CDispatchCall call(flags, params, result);
  // A call that does not fit the member description fails here, before the member runs.
  const HRESULT hr = call.Prepare(member->desc);
  if (FAILED(hr)) return hr;
  // Each member writes straight into the field of out that matches its declared return type in the
  // table.
  VARIANT& out = call.Result();
  switch (id) {
    case kCodePage: return call.Finish(stream->get_CodePage(&out.lVal));
    case kEOS: return call.Finish(stream->get_EOS(&out.boolVal));
    case kHandle: return call.Finish(stream->get_Handle(&out.lVal));
    case kLastModify: return call.Finish(stream->get_lastModify(&out.date));
    case kPosition: return call.Finish(stream->get_Position(&out.dblVal));
    case kSize: return call.Finish(stream->get_Size(&out.dblVal));
    case kType: return call.Finish(stream->get_Type(&out.iVal));
    case kOpen: return call.Finish(stream->Open(call.Arg(0).lVal));
    case kRead: return call.Finish(stream->Read(call.Arg(0).lVal, &out));
    case kWrite: return call.Finish(stream->Write(call.Arg(0)));
    case kReadLine: return call.Finish(stream->ReadLine(&out.bstrVal));
    case kWriteLine: return call.Finish(stream->WriteLine(call.Text(0)));
    case kWriteBlankLines: return call.Finish(stream->WriteBlankLines(call.Arg(0).iVal));
    case kReadRawLine: return call.Finish(stream->ReadRawLine(&out));
    case kReadText: return call.Finish(stream->ReadText(call.Arg(0).lVal, &out.bstrVal));
    case kWriteText: return call.Finish(stream->WriteText(call.Text(0)));
    case kReadVariant: return call.Finish(stream->ReadVariant(call.Arg(0).iVal, &out));
    case kWriteVariant: return call.Finish(stream->WriteVariant(call.Arg(0), call.Arg(1).iVal));
    case kClose: return call.Finish(stream->Close());
    case kAttach: return call.Finish(stream->Attach(call.Arg(0).punkVal));
    // CountArg maps an omitted count to -1, which CopyCount reads as everything.
    case kCopyTo: return call.Finish(stream->CopyTo(call.Arg(0), CountArg(call.Arg(1))));
    case kCopyFrom: return call.Finish(stream->CopyFrom(call.Arg(0), CountArg(call.Arg(1))));
    case kSetEOS: return call.Finish(stream->setEOS());
  }
  return DISP_E_MEMBERNOTFOUND;
}

constexpr UINT kFileCount = 2;

MemberRecord* FileMembers() {
  static ELEMDESC create[] = {Param(VT_BSTR), OptionalParam(VT_BOOL, DefaultOf(VT_BOOL, 1))};
  static ELEMDESC open[] = {Param(VT_BSTR), OptionalParam(VT_I2, DefaultOf(VT_I2, 1)),
                            OptionalParam(VT_I2, DefaultOf(VT_I2, 3))};
  static MemberRecord members[kFileCount] = {
      Member(u"Create", {kFileCreate, INVOKE_FUNC, 7, VT_EMPTY, create, 2}),
      Member(u"Open", {kFileOpen, INVOKE_FUNC, 8, VT_EMPTY, open, 3}),
  };
  return members;
}

HRESULT DispatchFile(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  auto* file = static_cast<IFileStream*>(instance);
  // IFileStream has no properties, so only records that are not puts are searched.
  const MemberRecord* member = FindRecord(FileMembers(), kFileCount, id, false);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  CDispatchCall call(flags, params, result);
  const HRESULT hr = call.Prepare(member->desc);
  if (FAILED(hr)) return hr;
  switch (id) {
    case kFileCreate: return call.Finish(file->Create(call.Text(0), call.Arg(1).boolVal));
    case kFileOpen: return call.Finish(file->Open(call.Text(0), call.Arg(1).iVal, call.Arg(2).iVal));
  }
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace

// Each table pairs its static records with its dispatcher; the records are built on first use.
InterfaceTable BaseStreamTable() { return {BaseMembers(), kBaseCount, DispatchBase}; }
InterfaceTable FileStreamTable() { return {FileMembers(), kFileCount, DispatchFile}; }

}  // namespace qorv
