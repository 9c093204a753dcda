/*
 * Builds the dictionary of system facts by running each collector against one shared source. A
 * converting sink turns their 8-bit names and values into wide text and writes them straight into
 * the locked dictionary. Update holds the lock throughout: it clears, runs the collectors in a
 * fixed order, then reapplies the pairs that SetValue remembered. The constructor calls Update, so
 * entries exist as soon as the object does. GetAt reads entries back by position and converts them
 * to 8-bit text.
 */
#include "sysinfo/sys_info.h"

#include "platform/unicode.h"
#include "sysinfo/disk_collector.h"
#include "sysinfo/display_collector.h"
#include "sysinfo/fact_sink.h"
#include "sysinfo/module_collector.h"
#include "sysinfo/network_collector.h"
#include "sysinfo/processor_collector.h"
#include "sysinfo/system_collector.h"
#include "sysinfo/version_collector.h"
#include "sysinfo/volume_collector.h"

namespace qorv {
namespace {

// Hands the collectors' 8-bit values to a setter that stores wide text.
template <typename Setter>
class ConvertingSink : public sysinfo::FactSink {
 public:
  explicit ConvertingSink(Setter setter) : m_setter(std::move(setter)) {}
  void Set(std::string_view name, std::string_view value) override { m_setter(Utf8ToUtf16(name), Utf8ToUtf16(value)); }

 private:
  Setter m_setter;
};

}  // namespace

// The default source reads the machine the program runs on.
CSysInfo::CSysInfo() : CSysInfo(std::make_shared<sysinfo::SystemSource>()) {}

CSysInfo::CSysInfo(std::shared_ptr<const sysinfo::SystemSource> source) : m_source(std::move(source)) { Update(); }

hr::Result CSysInfo::Update() {
  std::lock_guard<std::mutex> guard(Lock());
  ClearLocked();
  // The sink calls SetLocked rather than SetValue: SetValue would take the non-recursive mutex a
  // second time, and it would also remember collected facts as added pairs that outlive every
  // later Update.
  ConvertingSink sink([this](const std::u16string& name, const std::u16string& value) { SetLocked(name, value); });
  const sysinfo::SystemSource& source = *m_source;
  sysinfo::CollectVersionInfo(source, sink);
  sysinfo::CollectModules(source, sink);
  sysinfo::CollectSystemInfo(source, sink);
  sysinfo::CollectDisplayInfo(source, sink);
  sysinfo::CollectProcessorInfo(source, sink);
  sysinfo::CollectNetworkAdapters(source, sink);
  sysinfo::CollectDiskSerials(source, sink);
  sysinfo::CollectVolumeSerials(source, sink);
  // Runs after every collector, so a remembered pair overwrites a collected fact of the same name.
  ReapplyAddedLocked();
  return hr::kOk;
}

void CSysInfo::SetValue(std::u16string_view name, std::u16string_view value) {
  // Taking the lock costs nothing at start-up and keeps a late caller safe.
  std::lock_guard<std::mutex> guard(Lock());
  SetLocked(name, value);
  RememberAddedLocked(name, value);
}

std::u16string CSysInfo::GetValue(std::u16string_view name) const {
  std::lock_guard<std::mutex> guard(Lock());
  return ValueLocked(name);
}

bool CSysInfo::GetAt(int32_t position, std::string& name, std::string& value) const {
  // Negative positions are rejected before the size_t cast, which would turn -1 into a huge index.
  if (position < 0) return false;
  std::u16string wideName, wideValue;
  if (!EntryAt(size_t(position), wideName, wideValue)) return false;
  name = Utf16ToUtf8(wideName);
  value = Utf16ToUtf8(wideValue);
  return true;
}

}  // namespace qorv
