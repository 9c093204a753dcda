/*
 * Prepares a signing key before a build and signs the built package afterwards. Prepare reads the
 * key file and asks for a password only when the file is encrypted. It then unseals the key and
 * keeps it, so a later Prepare reuses it. Key-file and unseal failures are shown in a message,
 * while a cancelled password just returns false. AfterBuild, given a successful build and a held
 * key, signs the output and returns a log line with either the signed result or the reason it
 * failed.
 */
#include "ui/wizard/signing_session.h"

#include <cstdlib>
#include <cstring>

#include "package/signing/signing_files.h"
#include "ui/wizard/password_dialog.h"
#include "ui/wizard_app.h"

namespace qorv::ui {
namespace {

// QORV_KEY_PASSWORD, when set, is taken without a dialog, as qorv-pack does.
std::optional<SecretBuffer> PasswordFor(QWidget* parent, const QString& label) {
  // An empty variable counts as unset and falls through to the dialog.
  if (const char* given = std::getenv("QORV_KEY_PASSWORD"); given != nullptr && *given != '\0') {
    SecretBuffer password(std::strlen(given));
    if (!password.Valid()) return std::nullopt;
    std::memcpy(password.Data(), given, password.Size());
    return password;
  }
  return AskPassword(parent, label);
}

}  // namespace

bool CSigningSession::Prepare(QWidget* parent) {
  if (!Enabled()) return true;
  // The labels are set before the early return for a held key, so AfterBuild has them on every
  // prepared build.
  m_signedLabel = m_text("logSigned", "Signed:").toStdString();
  m_notSignedLabel = m_text("logNotSigned", "The package was built but not signed:").toStdString();
  if (m_key) return true;
  const auto fail = [&](const Status& status) {
    ShowFixedMessage(parent, m_text("errSignKey", "The signing key cannot be used:") + QStringLiteral("\n") +
                                 QString::fromStdString(status.Describe()));
    return false;
  };
  const Result<minisign::SecretKeyFile> file = minisign::ReadSecretKeyFile(m_keyPath);
  if (!file) return fail(file.error());
  std::optional<SecretBuffer> password;
  if (file->encrypted) {
    password = PasswordFor(parent, m_text("askKeyPassword", "Password of the signing key") + QStringLiteral("\n") +
                                       QString::fromStdString(m_keyPath));
    if (!password) return false;
  }
  Result<minisign::SecretKey> key =
      minisign::UnsealSecretKey(*file, password ? password->View() : std::string_view(), m_keyPath);
  if (!key) return fail(key.error());
  m_key.emplace(std::move(key).value());
  return true;
}

std::string CSigningSession::AfterBuild(const CBuildThread& build) const {
  if (!build.Succeeded() || !m_key) return {};
  const Result<minisign::SignatureFile> sig = minisign::SignPackage(build.OutputPath(), build.Identifier(), *m_key, {});
  if (!sig) {
    // A signature of the package this build replaced would not match it.
    minisign::RemoveSignature(build.OutputPath());
    return m_notSignedLabel + " " + sig.error().Describe() + "\r\n";
  }
  return m_signedLabel + " " + minisign::SignedText(build.OutputPath(), m_key->id) + "\r\n";
}

}  // namespace qorv::ui
