/*
 * Builds the FUNCDESC and ELEMDESC records of static member tables and supplies default values for
 * optional parameters. All defaults live in static storage, so table entries may keep the returned
 * pointers.
 */
#include "automation/member_table.h"

#include <deque>
#include <mutex>

namespace qorv {
namespace {

struct StaticEmptyText {
  uint32_t byteLength = 0;
  OLECHAR text[1] = {0};
};

}  // namespace

ELEMDESC Param(VARTYPE type, USHORT flags, PARAMDESCEX* defaultValue) {
  ELEMDESC param{};
  param.tdesc.vt = type;
  param.paramdesc.wParamFlags = flags;
  param.paramdesc.pparamdescex = defaultValue;
  // A default always sets PARAMFLAG_FHASDEFAULT, whatever flags were passed.
  if (defaultValue) param.paramdesc.wParamFlags |= PARAMFLAG_FHASDEFAULT;
  return param;
}

ELEMDESC OptionalParam(VARTYPE type, PARAMDESCEX* defaultValue) {
  return Param(type, PARAMFLAG_FIN | PARAMFLAG_FOPT, defaultValue);
}

MemberRecord Member(const char16_t* name, const MemberShape& shape) {
  MemberRecord record{};
  record.name = name;
  FUNCDESC& desc = record.desc;
  desc.memid = shape.id;
  desc.lprgscode = nullptr;
  desc.cScodes = 0;
  // The record points at the caller's parameter array, which must outlive it.
  desc.lprgelemdescParam = shape.params;
  desc.funckind = FUNC_DISPATCH;
  desc.invkind = shape.kind;
  desc.callconv = CC_STDCALL;
  desc.cParams = shape.paramCount;
  desc.cParamsOpt = shape.optionalCount;
  // The offset counts 4-byte slots: slot 7, the first after IUnknown and IDispatch, gives 28.
  desc.oVft = SHORT(4 * shape.slot);
  desc.elemdescFunc.tdesc.vt = shape.result;
  desc.wFuncFlags = shape.funcFlags;
  record.hash = 0;
  return record;
}

PARAMDESCEX* DefaultEmptyText() {
  // A zero length prefix followed by a terminating zero, so bstrVal points at text with its length
  // just before it, as a BSTR expects.
  static StaticEmptyText text;
  static PARAMDESCEX value = [] {
    PARAMDESCEX d{};
    d.cBytes = sizeof(PARAMDESCEX);
    d.varDefaultValue.vt = VT_BSTR;
    d.varDefaultValue.bstrVal = text.text;
    return d;
  }();
  return &value;
}

PARAMDESCEX* DefaultInteger(LONG value) {
  // Defaults are few and live as long as the tables that point at them.
  static std::mutex lock;
  static std::deque<PARAMDESCEX> defaults;
  std::lock_guard<std::mutex> guard(lock);
  // Equal values share one record, found by a linear search. The deque keeps earlier records at
  // fixed addresses when new ones are appended.
  for (PARAMDESCEX& d : defaults)
    if (d.varDefaultValue.lVal == value) return &d;
  PARAMDESCEX& d = defaults.emplace_back();
  d.cBytes = sizeof(PARAMDESCEX);
  d.varDefaultValue.vt = VT_I4;
  d.varDefaultValue.lVal = value;
  return &d;
}

}  // namespace qorv
