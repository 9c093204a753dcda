#include "cli/signing_key.h"

#include <ctime>

#include "app/program_folder.h"
#include "cli/key_password.h"
#include "package/signing_files.h"

namespace qorv::cli {
namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string SecretKeyPath(const std::string& given) {
  return given.empty() ? minisign::KeyFilePathsFor(DefaultSigningKeyBase(false)).secretKey : given;
}

Result<minisign::SecretKey> LoadSecretKey(const std::string& path) {
  const Result<minisign::SecretKeyFile> file = minisign::ReadSecretKeyFile(path);
  if (!file) return file.error();
  if (!file->encrypted) return minisign::UnsealSecretKey(*file, {}, path);
  Result<SecretBuffer> password = ReadKeyPassword("Password for " + path + ": ", false);
  if (!password) return Status::Failure(path, password.error().error, password.error().message);
  return minisign::UnsealSecretKey(*file, password->View(), path);
}

Result<minisign::SignatureFile> SignPackage(const std::string& package, const std::string& identifier,
                                            const minisign::SecretKey& key, const std::string& extra) {
  const std::string comment = minisign::PackageTrustedComment(int64_t(std::time(nullptr)), BaseName(package),
                                                              identifier, extra);
  return minisign::SignFile(package, key, comment);
}

std::string SignedText(const std::string& package, const minisign::KeyId& id) {
  return BaseName(minisign::SignaturePathFor(package)) + " (key ID " + minisign::KeyIdText(id) + ")";
}

}  // namespace qorv::cli
