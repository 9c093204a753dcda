// The wizard's signing key, when the profile names one ([Sign] Key): read
// and, for a password-protected key, unlocked once per session through a
// password dialog, then used to sign each package right after its build.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "package/build/build_thread.h"
#include "package/signing/package_signing.h"

namespace qorv::ui {

class CSigningSession {
 public:
  using Text = std::function<QString(const char* name, const char* english)>;
  CSigningSession(std::string keyPath, Text text) : m_keyPath(std::move(keyPath)), m_text(std::move(text)) {}

  bool Enabled() const { return !m_keyPath.empty(); }
  const std::string& KeyPath() const { return m_keyPath; }
  // Makes the key ready, asking for its password the first time, and takes
  // the log's texts in the current language. False, after telling the user
  // why (or when they cancelled), when the key cannot be used.
  bool Prepare(QWidget* parent);
  // On the worker thread after a successful build: signs the package it
  // wrote. Returns the line for the build log.
  std::string AfterBuild(const CBuildThread& build) const;

 private:
  std::string m_keyPath;
  Text m_text;
  std::optional<minisign::SecretKey> m_key;
  std::string m_signedLabel, m_notSignedLabel;
};

}  // namespace qorv::ui
