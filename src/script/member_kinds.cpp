/*
 * Classifies a dispatch member, by its DISPID, from the object's first type information, keeping
 * one cached entry per ITypeInfo pointer. EntryOf finds or builds the entry, and ReadMembers fills
 * it from the function descriptions and the documented interface name. Of and InterfaceName only
 * read the result.
 */
#include "script/member_kinds.h"

#include "platform/com/variant_holder.h"

namespace qorv::script {
namespace {

// GetFuncDesc answers until the index passes the last member of the
// interface and its bases; the bound only guards against a type
// information that never stops.
constexpr UINT kMaxFunctions = 4096;

}  // namespace

MemberUse CMemberKinds::Of(IDispatch* object, DISPID id) {
  TypeEntry* entry = EntryOf(object);
  if (!entry) return MemberUse::kUntyped;
  const auto found = entry->members.find(id);
  if (found == entry->members.end()) return MemberUse::kUntyped;
  const Kinds& kinds = found->second;
  // A DISPID that is both a method and a parameterless get counts as callable, because the
  // callable test comes first.
  if (kinds.method || kinds.getWithParams) return MemberUse::kCallable;
  if (kinds.getWithoutParams) return MemberUse::kReadNow;
  return MemberUse::kUntyped;
}

std::u16string CMemberKinds::InterfaceName(IDispatch* object) {
  TypeEntry* entry = EntryOf(object);
  return entry ? entry->name : std::u16string();
}

CMemberKinds::TypeEntry* CMemberKinds::EntryOf(IDispatch* object) {
  UINT count = 0;
  if (FAILED(object->GetTypeInfoCount(&count)) || count == 0) return nullptr;
  ComPtr<ITypeInfo> info;
  if (FAILED(object->GetTypeInfo(0, 0, info.Put())) || !info) return nullptr;
  const auto found = m_types.find(info.Get());
  if (found != m_types.end()) return &found->second;
  TypeEntry& entry = m_types[info.Get()];
  entry.info = info;
  ReadMembers(entry);
  return &entry;
}

void CMemberKinds::ReadMembers(TypeEntry& entry) {
  for (UINT index = 0; index < kMaxFunctions; ++index) {
    FUNCDESC* desc = nullptr;
    // A failing GetFuncDesc ends the walk, and the members read before it are kept.
    if (FAILED(entry.info->GetFuncDesc(index, &desc)) || !desc) break;
    Kinds& kinds = entry.members[desc->memid];
    if (desc->invkind == INVOKE_FUNC) kinds.method = true;
    // Property puts are ignored. A get with any parameter, such as an indexed property, marks the
    // DISPID callable.
    if (desc->invkind == INVOKE_PROPERTYGET) (desc->cParams > 0 ? kinds.getWithParams : kinds.getWithoutParams) = true;
    entry.info->ReleaseFuncDesc(desc);
  }
  CBstr name;
  if (SUCCEEDED(entry.info->GetDocumentation(DISPID_UNKNOWN, name.out(), nullptr, nullptr, nullptr)))
    entry.name = std::u16string(name.view());
}

}  // namespace qorv::script
