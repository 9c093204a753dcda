/*
 * Keeps one process-wide screen provider behind a mutex. Registering replaces it, and reading
 * hands back a shared copy, so a caller keeps the provider it received even if another thread
 * replaces or removes it.
 */
#include "objects/sysinfo/screen_provider.h"

#include <mutex>

namespace qorv::sysinfo {
namespace {

std::mutex& ProviderLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const IScreenProvider>& ProviderSlot() {
  static std::shared_ptr<const IScreenProvider> provider;
  return provider;
}

}  // namespace

void RegisterScreenProvider(std::shared_ptr<const IScreenProvider> provider) {
  std::lock_guard<std::mutex> guard(ProviderLock());
  ProviderSlot() = std::move(provider);
}

std::shared_ptr<const IScreenProvider> RegisteredScreenProvider() {
  std::lock_guard<std::mutex> guard(ProviderLock());
  return ProviderSlot();
}

}  // namespace qorv::sysinfo
