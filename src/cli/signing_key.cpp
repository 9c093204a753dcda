/*
 * Finds the secret key file and loads it: SecretKeyPath falls back to the default key base when
 * --key is empty, and LoadSecretKey reads the file and asks for a password only when the file is
 * marked encrypted.
 */
#include "cli/signing_key.h"

#include "app/program_folder.h"
#include "cli/key_password.h"
#include "package/signing/signing_files.h"

namespace qorv::cli {

std::string SecretKeyPath(const std::string& given) {
  return given.empty() ? minisign::KeyFilePathsFor(DefaultSigningKeyBase(false)).secretKey : given;
}

Result<minisign::SecretKey> LoadSecretKey(const std::string& path) {
  const Result<minisign::SecretKeyFile> file = minisign::ReadSecretKeyFile(path);
  if (!file) return file.error();
  if (!file->encrypted) return minisign::UnsealSecretKey(*file, {}, path);
  Result<SecretBuffer> password = ReadKeyPassword("Password for " + path + ": ", false);
  // The password error is rebuilt with the key's path as its subject, so the message names the key
  // file.
  if (!password) return Status::Failure(path, password.error().error, password.error().message);
  return minisign::UnsealSecretKey(*file, password->View(), path);
}

}  // namespace qorv::cli
