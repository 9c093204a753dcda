// One JavaScript engine (a Duktape heap) with the script globals, running
// scripts against the automation objects through IDispatch only.
//
// Destroying the host destroys the heap; every wrapper's finalizer then
// releases its object, so no reference outlives the host.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/interfaces.h"

struct duk_hthread;

namespace qorv::script {

struct ScriptOptions {
  std::vector<std::string> args;                  // the Args global
  ComPtr<IDispatch> languages;                    // the Languages global; null gives null
  std::function<ComPtr<IDispatch>()> sysInfo;     // the SysInfo global, asked on first use
  FILE* out = stdout;                             // where print writes
  // exit(n). Without a handler the script unwinds and Run returns n.
  std::function<void(int status)> exit;
  // Further objects under global names, for programs that embed the host.
  std::vector<std::pair<std::string, ComPtr<IDispatch>>> objects;
};

struct ScriptResult {
  int status = 0;     // 0, the number given to exit(n), or 1 for an uncaught error
  std::string error;  // for an uncaught error: "FILE:LINE: MESSAGE (0xHRESULT)"
};

class CScriptHost {
 public:
  explicit CScriptHost(ScriptOptions options);
  ~CScriptHost();
  CScriptHost(const CScriptHost&) = delete;
  CScriptHost& operator=(const CScriptHost&) = delete;

  // False when the engine could not be created; Run then fails.
  bool ok() const { return m_ctx != nullptr; }

  // Compiles and runs code; fileName is what errors name.
  ScriptResult Run(std::string_view code, const std::string& fileName);

 private:
  struct State;
  std::unique_ptr<State> m_state;
  duk_hthread* m_ctx = nullptr;
};

}  // namespace qorv::script
