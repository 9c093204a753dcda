/*
 * Test servers for the build cache: a throwaway nginx on a free loopback port, and a listener that
 * never answers. FreeLoopbackPort binds port 0 so the kernel picks a port, then closes the socket.
 * The NginxServer constructor writes a configuration that keeps the pid file, logs, temporary
 * files and store inside the given folder. It then forks and execs nginx with stdout and stderr
 * sent to /dev/null, and polls the port until it answers or the child exits. Kill, which the
 * destructor also calls, sends SIGKILL and reaps the child; Requests counts access-log lines by
 * method.
 */
#include "support/cache_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// The zeroed address has port 0, so bind lets the kernel choose a port and getsockname reads it
// back; on any failure the result is -1 with port 0.
int BoundLoopbackSocket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    port = 0;
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A completed connect counts as answering; nothing is sent, and the socket is closed at once.
bool Answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

}  // namespace

// The socket is closed so the port is free again when the caller binds it.
int FreeLoopbackPort() {
  int port = 0;
  const int fd = BoundLoopbackSocket(port);
  if (fd >= 0) ::close(fd);
  return port;
}

std::string NginxServer::Program() {
  for (const char* path : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

NginxServer::NginxServer(const std::string& folder, const std::string& limitRate)
    : m_folder(folder), m_port(FreeLoopbackPort()) {
  const std::string program = Program();
  // Without nginx or a port, m_pid stays -1 and m_started false, so Started() is false and Kill
  // does nothing.
  if (program.empty() || m_port == 0) return;
  std::ostringstream conf;
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << folder << "/nginx.pid;\nerror_log " << folder << "/error.log;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  log_format cache '$request_method $uri $status $remote_user';\n"
       << "  access_log " << folder << "/access.log cache;\n";
  // Each of nginx's temporary paths is placed under the folder, e.g. folder/proxy, so it needs no
  // system directories.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    conf << "  " << temp << "_temp_path " << folder << "/" << temp << ";\n";
  }
  if (!limitRate.empty()) conf << "  limit_rate " << limitRate << ";\n";
  conf << "  client_max_body_size 64m;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << m_port << ";\n"
       << "    location /cas/ {\n"
       << "      root " << folder << "/store;\n"
       << "      dav_methods PUT;\n"
       << "      create_full_put_path on;\n"
       << "      dav_access user:rw;\n"
       << "    }\n"
       << "  }\n"
       << "}\n";
  WriteFileBytes(folder + "/nginx.conf", conf.str());
  ::mkdir((folder + "/store").c_str(), 0700);
  m_pid = ::fork();
  // In the child, stdout and stderr go to /dev/null; _exit(127) is reached only if execl fails.
  if (m_pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(program.c_str(), program.c_str(), "-p", folder.c_str(), "-c", (folder + "/nginx.conf").c_str(), "-e",
            (folder + "/error.log").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The poll runs at most 500 rounds of 10 ms, about 5 s. If the child has already exited, waitpid
  // reaps it and m_pid becomes -1 so Kill skips it.
  for (int i = 0; i < 500 && m_pid > 0; ++i) {
    if (Answers(m_port)) {
      m_started = true;
      return;
    }
    if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

NginxServer::~NginxServer() { Kill(); }

void NginxServer::Kill() {
  // m_pid <= 0 covers a server that never started, a failed fork (-1) and a second Kill.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

std::string NginxServer::AccessLog() const {
  return PathExists(m_folder + "/access.log") ? ReadFileBytes(m_folder + "/access.log") : std::string();
}

size_t NginxServer::Requests(const std::string& method) const {
  std::istringstream lines(AccessLog());
  size_t n = 0;
  // rfind at position 0 is a prefix test; the trailing space keeps "PUT" from matching a line
  // starting "PUTX".
  for (std::string line; std::getline(lines, line);) n += line.rfind(method + " ", 0) == 0;
  return n;
}

SilentServer::SilentServer() {
  m_fd = BoundLoopbackSocket(m_port);
  // The kernel completes handshakes into the backlog of 64, but nothing ever accepts or reads
  // them.
  if (m_fd >= 0) ::listen(m_fd, 64);
}

SilentServer::~SilentServer() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace qorv::test
