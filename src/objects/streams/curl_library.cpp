#include "objects/streams/curl_library.h"

#include <dlfcn.h>


namespace qorv {
namespace {

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const CurlLibrary* Load() {
  // The library stays loaded for the life of the process: transfers may
  // run on their own threads until the end.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  static CurlLibrary curl;
  decltype(&::curl_global_init) globalInit = nullptr;
  if (!Find(library, "curl_global_init", globalInit) || !Find(library, "curl_easy_init", curl.easyInit) ||
      !Find(library, "curl_easy_setopt", curl.easySetopt) || !Find(library, "curl_easy_perform", curl.easyPerform) ||
      !Find(library, "curl_easy_getinfo", curl.easyGetinfo) ||
      !Find(library, "curl_easy_cleanup", curl.easyCleanup) || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    ::dlclose(library);
    return nullptr;
  }
  return &curl;
}

}  // namespace

const CurlLibrary* Curl() {
  static const CurlLibrary* const curl = Load();
  return curl;
}

}  // namespace qorv
