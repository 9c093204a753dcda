// qorv-script: runs a JavaScript file (or -e CODE) against the automation
// objects, starting from the same application context as the other front ends.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "platform/result.h"
#include "platform/win32_error.h"
#include "script/script_host.h"

namespace {

constexpr int kUsageError = 2;

const char* const kUsage =
    "Usage: qorv-script [OPTION]... FILE [ARG]...\n"
    "       qorv-script [OPTION]... -e CODE [ARG]...\n"
    "Runs a JavaScript file against the QORV automation objects.\n"
    "\n"
    "  -e, --eval CODE       run CODE instead of a file\n"
    "      --languages FILE  load the Languages collection from FILE instead of\n"
    "                        the program's qorv.lng\n"
    "  -h, --help            show this help and end\n"
    "  -V, --version         show the version and end\n"
    "      --                end of options; the next argument is FILE\n"
    "\n"
    "FILE - reads the script from standard input. The ARGs are the script's Args.\n"
    "Exit status: 0 when the script ends normally, n when it calls exit(n),\n"
    "1 when an uncaught error ends it (FILE:LINE: MESSAGE (0xHRESULT) on stderr),\n"
    "2 for a usage error or a script or language file that cannot be read.\n";

struct Invocation {
  bool help = false;
  bool version = false;
  std::string code;
  std::string scriptName;  // a path, "-" for stdin, or "-e"
  std::string languageFile;
  std::vector<std::string> args;
};

int UsageError(const std::string& message) {
  std::cerr << "qorv-script: " << message << "\nTry 'qorv-script --help'.\n";
  return kUsageError;
}

// Fills inv; returns 0, or the exit status of a usage error.
int ParseArguments(int argc, char** argv, Invocation& inv) {
  int i = 1;
  bool haveCode = false;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      inv.help = true;
      return 0;
    }
    if (arg == "-V" || arg == "--version") {
      inv.version = true;
      return 0;
    }
    if (arg == "-e" || arg == "--eval" || arg == "--languages") {
      if (i + 1 >= argc) return UsageError(arg + " needs a value");
      if (arg == "--languages") {
        inv.languageFile = argv[++i];
        continue;
      }
      inv.code = argv[++i];
      inv.scriptName = "-e";
      haveCode = true;
      ++i;
      break;
    }
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option " + arg);
    break;
  }
  if (!haveCode) {
    if (i >= argc) return UsageError("no script given");
    inv.scriptName = argv[i++];
  }
  inv.args.assign(argv + i, argv + argc);
  return 0;
}

// A script that cannot be read. The name may be "-", which is no path to
// look at, so the plain errno mapping.
qorv::Status ReadFailure(const std::string& name, int err) {
  return qorv::Status::FromError(name, qorv::Win32ErrorFromErrno(err));
}

// The script's text from the file name, or from standard input for "-".
qorv::Result<std::string> ReadScript(const std::string& name) {
  std::ostringstream text;
  if (name == "-") {
    text << std::cin.rdbuf();
    if (std::cin.bad()) return ReadFailure(name, errno);
    return text.str();
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) return ReadFailure(name, errno);
  text << file.rdbuf();
  if (file.bad()) return ReadFailure(name, errno);
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on stdout makes print fail with an error the script can
  // see, instead of a silent SIGPIPE part way through.
  std::signal(SIGPIPE, SIG_IGN);

  Invocation inv;
  if (const int status = ParseArguments(argc, argv, inv)) return status;
  if (inv.help) {
    std::cout << kUsage;
    return 0;
  }
  if (inv.version) {
    std::cout << "qorv-script " << qorv::kQorvVersion << "\n";
    return 0;
  }
  if (inv.scriptName != "-e") {
    qorv::Result<std::string> code = ReadScript(inv.scriptName);
    if (!code) {
      const qorv::Status& failure = code.error();
      std::cerr << "qorv-script: cannot read the script " << failure.path << ": " << failure.message << "\n";
      return kUsageError;
    }
    inv.code = std::move(*code);
  }

  qorv::AppPaths paths = qorv::AppPaths::Default();
  if (!inv.languageFile.empty()) paths.languageFile = inv.languageFile;
  qorv::CAppContext context(paths);
  const qorv::Status loaded = context.Languages().LoadLanguageFile(paths.languageFile);
  if (!inv.languageFile.empty() && !loaded) {
    std::cerr << "qorv-script: cannot load the languages of " << loaded.Describe() << "\n";
    return kUsageError;
  }

  qorv::script::ScriptOptions options;
  options.args = inv.args;
  context.Languages().Languages()->QueryInterface(qorv::IID_IDispatch, options.languages.PutVoid());
  options.sysInfo = [&context] {
    qorv::ComPtr<qorv::IDispatch> object;
    context.SysInfoObject()->QueryInterface(qorv::IID_IDispatch, object.PutVoid());
    return object;
  };
  options.exit = [](int status) {
    std::fflush(stdout);
    std::exit(status);
  };

  qorv::script::CScriptHost host(std::move(options));
  const std::string fileName = inv.scriptName == "-" ? "<stdin>" : inv.scriptName;
  const qorv::script::ScriptResult result = host.Run(inv.code, fileName);
  if (!result.error.empty()) std::cerr << result.error << "\n";
  return result.status;
}
