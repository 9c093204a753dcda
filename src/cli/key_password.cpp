/*
 * Gets a secret key's password from the environment variable or, when it is unset, from /dev/tty
 * with echo off. EchoOff keeps the terminal settings in globals shared with RestoreAndRaise, so a
 * stop signal mid-prompt restores the terminal, resets the signal to its default and raises it
 * again; its destructor restores the settings and the earlier handlers. AskOnce reads one byte at
 * a time into a locked SecretBuffer, and ReadKeyPassword calls it once, or twice when confirming.
 */
#include "cli/key_password.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/fd.h"
#include "platform/win32_error.h"

namespace qorv::cli {
namespace {

// A 1024-byte password is accepted; the loop in AskOnce fails on the 1025th byte before storing
// it.
constexpr size_t kMaxPassword = 1024;
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The terminal's settings before echo was turned off, for the signal
// handler that puts them back when Ctrl-C ends the program mid-prompt.
int g_ttyFd = -1;
struct termios g_savedTty;

void RestoreAndRaise(int signal) {
  if (g_ttyFd >= 0) ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTty);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Turns echo off on the terminal for its lifetime; a stop signal meanwhile
// turns it back on before the program ends.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    // On a descriptor that is not a terminal nothing is changed and m_active stays false, so the
    // destructor does nothing.
    if (::tcgetattr(fd, &g_savedTty) != 0) return;
    struct termios quiet = g_savedTty;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL still echoes the Enter key, so later output starts on a new line even though the
    // typed characters are hidden.
    quiet.c_lflag |= ECHONL;
    // Set before the handlers go in, so a signal arriving right after them already knows which
    // terminal to restore.
    g_ttyFd = fd;
    struct sigaction action{};
    action.sa_handler = RestoreAndRaise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kRestoreSignals); ++i) ::sigaction(kRestoreSignals[i], &action, &m_old[i]);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    m_active = true;
  }
  ~EchoOff() {
    if (!m_active) return;
    ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTty);
    for (size_t i = 0; i < std::size(kRestoreSignals); ++i) ::sigaction(kRestoreSignals[i], &m_old[i], nullptr);
    g_ttyFd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool m_active = false;
  struct sigaction m_old[std::size(kRestoreSignals)]{};
};

Status NoTerminal() {
  return Status::Failure({}, kErrorInvalidParameter,
                         "the secret key needs a password: set QORV_KEY_PASSWORD or run on a terminal");
}

// One line from the terminal, without its newline, echo off.
Result<SecretBuffer> AskOnce(int tty, const std::string& prompt) {
  if (Status shown = WriteFull(tty, prompt.data(), prompt.size(), "/dev/tty"); !shown) return shown;
  SecretBuffer password(kMaxPassword + 1);
  if (!password.Valid()) return Status::Failure({}, kErrorNotEnoughMemory, "no locked memory for the password");
  EchoOff echoOff(tty);
  size_t used = 0;
  for (;;) {
    char c = 0;
    const Result<size_t> got = ReadFull(tty, &c, 1, "/dev/tty");
    if (!got) return got.error();
    // End of input ends the line like a newline, so input that stops without one still yields what
    // was typed.
    if (*got == 0 || c == '\n') break;
    if (used == kMaxPassword) return Status::Failure({}, kErrorInvalidParameter, "the password is too long");
    password.Data()[used++] = uint8_t(c);
  }
  // A trailing carriage return is dropped: typing abc and a CR-LF gives a three-byte password.
  if (used > 0 && password.Data()[used - 1] == '\r') --used;
  password.SetSize(used);
  return password;
}

}  // namespace

Result<SecretBuffer> ReadKeyPassword(const std::string& prompt, bool confirm) {
  // The variable wins over the terminal and skips the confirm step, so a set but empty value fails
  // instead of falling back to a prompt.
  if (const char* given = std::getenv(kPasswordVariable); given != nullptr) {
    const size_t size = std::strlen(given);
    if (size == 0 || size > kMaxPassword)
      return Status::Failure({}, kErrorInvalidParameter, std::string(kPasswordVariable) + " is empty or too long");
    SecretBuffer password(size);
    if (!password.Valid()) return Status::Failure({}, kErrorNotEnoughMemory, "no locked memory for the password");
    std::memcpy(password.Data(), given, size);
    return password;
  }
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.IsOpen()) return NoTerminal();
  Result<SecretBuffer> first = AskOnce(tty.Get(), prompt);
  if (!first) return first;
  if (first->Size() == 0) return Status::Failure({}, kErrorInvalidParameter, "the password is empty");
  if (!confirm) return first;
  const Result<SecretBuffer> second = AskOnce(tty.Get(), "Password (again): ");
  if (!second) return second.error();
  // Sizes are compared first, so memcmp only reads bytes both buffers hold.
  if (second->Size() != first->Size() || std::memcmp(first->Data(), second->Data(), first->Size()) != 0)
    return Status::Failure({}, kErrorInvalidParameter, "the passwords do not match");
  return first;
}

}  // namespace qorv::cli
