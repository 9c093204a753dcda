#include "package/signing/signing_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/atomic_file.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/win32_error.h"

namespace qorv::minisign {
namespace {

// Reads at most maxBytes of a file in one piece; a longer file is refused.
Result<std::string> ReadBounded(const std::string& path, size_t maxBytes, const char* what) {
  Result<std::string> text = ReadSmallFile(path, maxBytes + 1);
  if (!text) return text;
  if (text->size() > maxBytes)
    return Status::Failure(path, kErrorInvalidData, std::string("too long for a minisign ") + what);
  return text;
}

Status WriteText(const std::string& path, const char* data, size_t size, bool ownerOnly) {
  return WriteFileAtomically(
      path, [&](CFile& file) { return file.Write(data, size); }, ReplacePolicy::WholeOnly,
      ownerOnly ? NewFileAccess::OwnerOnly : NewFileAccess::Usual);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string SignaturePathFor(const std::string& file) { return file + ".minisig"; }

Result<PublicKey> ReadPublicKeyFile(const std::string& path) {
  const Result<std::string> text = ReadBounded(path, kMaxKeyFileBytes, "public key");
  if (!text) return text.error();
  return ParsePublicKey(*text, path);
}

Result<SecretKeyFile> ReadSecretKeyFile(const std::string& path) {
  Result<UniqueFd> opened = OpenRegularFile(path);
  if (!opened) return opened.error();
  const UniqueFd fd = std::move(*opened);
  SecretBuffer text(kMaxKeyFileBytes + 1);
  if (!text.Valid()) return Status::Failure(path, kErrorNotEnoughMemory, "no locked memory for the secret key");
  const Result<size_t> got = ReadFull(fd.Get(), text.Data(), text.Capacity(), path);
  if (!got) return got.error();
  if (*got > kMaxKeyFileBytes) return Status::Failure(path, kErrorInvalidData, "too long for a minisign secret key");
  text.SetSize(*got);
  return ParseSecretKey(text.View(), path);
}

Result<SignatureFile> ReadSignatureFile(const std::string& path) {
  const Result<std::string> text = ReadBounded(path, kMaxSignatureFileBytes, "signature");
  if (!text) return text.error();
  return ParseSignature(*text, path);
}

KeyFilePaths KeyFilePathsFor(const std::string& base) { return {base + ".pub", base + ".key"}; }

Status CheckKeyFilesPlace(const KeyFilePaths& paths, bool replace) {
  const size_t slash = paths.secretKey.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : paths.secretKey.substr(0, slash == 0 ? 1 : slash);
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return Status::FromErrno(folder, errno, "cannot hold the key files");
  if (!S_ISDIR(st.st_mode)) return Status::Failure(folder, kErrorDirectory, "is not a folder");
  if (!replace) {
    for (const std::string* path : {&paths.secretKey, &paths.publicKey})
      if (Exists(*path)) return Status::Failure(*path, kErrorFileExists, "already exists (--force replaces it)");
  }
  return Status::Success();
}

Status WriteKeyFiles(const KeyFilePaths& paths, const PublicKey& publicKey, const SecretKeyFile& secretKey,
                     bool replace) {
  if (Status place = CheckKeyFilesPlace(paths, replace); !place) return place;
  const SecretBuffer secretText = SecretKeyFileText(
      secretKey, secretKey.encrypted ? "qorv encrypted secret key" : "qorv secret key, not encrypted");
  if (!secretText.Valid()) return Status::Failure(paths.secretKey, kErrorNotEnoughMemory, "no locked memory");
  if (Status written = WriteText(paths.secretKey, reinterpret_cast<const char*>(secretText.Data()), secretText.Size(),
                                 true);
      !written)
    return written;
  const std::string publicText = PublicKeyFileText(publicKey);
  return WriteText(paths.publicKey, publicText.data(), publicText.size(), false);
}

Status WriteSignatureFile(const std::string& path, const SignatureFile& signature) {
  const std::string text = SignatureFileText(signature);
  return WriteText(path, text.data(), text.size(), false);
}

std::string PackageTrustedComment(int64_t unixTime, const std::string& fileName, const std::string& identifier,
                                  const std::string& extra) {
  std::string comment = "timestamp:" + std::to_string(unixTime) + "\tfile:" + fileName;
  if (!identifier.empty()) comment += "\tidentifier:" + identifier;
  comment += "\thashed";
  if (!extra.empty()) comment += "\tcomment:" + extra;
  return comment;
}

Result<SignatureFile> SignFile(const std::string& file, const SecretKey& key, const std::string& trustedComment) {
  const Result<Digest> digest = HashFile(file);
  if (!digest) return digest.error();
  Result<SignatureFile> sig = SignDigest(key, *digest, trustedComment, "signature from qorv secret key");
  if (!sig) return Status::Failure(file, sig.error().error, sig.error().message);
  if (Status written = WriteSignatureFile(SignaturePathFor(file), *sig); !written) return written;
  return sig;
}

Result<SignatureFile> SignPackage(const std::string& package, const std::string& identifier, const SecretKey& key,
                                  const std::string& extra) {
  return SignFile(package, key, PackageTrustedComment(int64_t(std::time(nullptr)), BaseName(package), identifier, extra));
}

bool RemoveSignature(const std::string& file) { return ::unlink(SignaturePathFor(file).c_str()) == 0; }

std::string SignedText(const std::string& file, const KeyId& id) {
  return BaseName(SignaturePathFor(file)) + " (key ID " + KeyIdText(id) + ")";
}

}  // namespace qorv::minisign
