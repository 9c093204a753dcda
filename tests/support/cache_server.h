// Servers for the shared build cache's tests and benchmark: a real nginx with
// WebDAV PUT, run as the user from a scratch folder on a loopback port, and a
// listener that takes connections but never answers.
#pragma once

#include <sys/types.h>

#include <string>

namespace qorv::test {

// A loopback port nothing listens on right now.
int FreeLoopbackPort();

class NginxServer {
 public:
  // Where nginx is; empty when it is not installed.
  static std::string Program();

  // Writes the configuration into folder (which must exist) and starts
  // nginx in the foreground, sending each answer at limitRate (nginx's
  // limit_rate, such as "32k") when one is given. Started() says whether it answers.
  explicit NginxServer(const std::string& folder, const std::string& limitRate = {});
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool Started() const { return m_started; }
  // http://127.0.0.1:PORT, without a trailing '/'.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  int Port() const { return m_port; }
  // The folder the entries are stored in: Store()/cas/NAME.
  std::string Store() const { return m_folder + "/store"; }
  // The access log: one "METHOD URI STATUS USER" line per request.
  std::string AccessLog() const;
  size_t Requests(const std::string& method) const;
  // Kills nginx at once, as a crash would.
  void Kill();

 private:
  std::string m_folder;
  int m_port = 0;
  pid_t m_pid = -1;
  bool m_started = false;
};

// Accepts TCP connections on a loopback port (the kernel does) and never
// reads or answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  int m_fd = -1;
  int m_port = 0;
};

}  // namespace qorv::test
