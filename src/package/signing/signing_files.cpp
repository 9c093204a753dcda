/*
 * Reads key and signature files with size limits, writes key files atomically, and writes or
 * removes a package's signature through a descriptor on its folder, so that checking the name and
 * writing it refer to the same folder. Signing hashes the file, signs the digest, then writes
 * PACKAGE.minisig. Both writing and removing look first at what already stands at that name, and
 * only a parsed minisign signature may be replaced without replaceOther.
 */
#include "package/signing/signing_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/atomic_file.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/win32_error.h"

namespace qorv::minisign {
namespace {

// Reads at most maxBytes of a file in one piece; a longer file is refused.
Result<std::string> ReadBounded(const std::string& path, size_t maxBytes, const char* what) {
  // One byte more than the limit is read, so an over-long file shows itself: with a limit of 1000,
  // reading 1001 bytes means refusal.
  Result<std::string> text = ReadSmallFile(path, maxBytes + 1);
  if (!text) return text;
  if (text->size() > maxBytes)
    return Status::Failure(path, kErrorInvalidData, std::string("too long for a minisign ") + what);
  return text;
}

Status WriteText(const std::string& path, const char* data, size_t size, bool ownerOnly) {
  // The atomic writer may only replace the file whole, and an owner-only file is created with
  // owner-only access from the start.
  return WriteFileAtomically(
      path, [&](CFile& file) { return file.Write(data, size); }, ReplacePolicy::WholeOnly,
      ownerOnly ? NewFileAccess::OwnerOnly : NewFileAccess::Usual);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "dir/a.zip" gives "a.zip"; a path without a slash is returned as it is.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a.zip" gives ".", "/a.zip" gives "/", and "d/a.zip" gives "d".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What stands at a signature's name in an open folder.
enum class AtSignatureName { kNothing, kSignature, kLink, kOther };

AtSignatureName WhatIsAt(int dirFd, const std::string& leaf, const std::string& path) {
  struct stat st{};
  if (::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Only a missing name counts as free; any other failure is treated as something foreign
    // standing there.
    return errno == ENOENT ? AtSignatureName::kNothing : AtSignatureName::kOther;
  }
  if (S_ISLNK(st.st_mode)) return AtSignatureName::kLink;
  if (!S_ISREG(st.st_mode)) return AtSignatureName::kOther;
  // O_NOFOLLOW and a second fstat on the descriptor catch a name that changed between the look and
  // the open. O_NONBLOCK keeps a FIFO from blocking.
  UniqueFd fd(::openat(dirFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return AtSignatureName::kOther;
  std::string text(kMaxSignatureFileBytes + 1, '\0');
  const Result<size_t> got = ReadFull(fd.Get(), text.data(), text.size(), path);
  // More than the limit, or a read error, means the file is not taken as a signature.
  if (!got || *got > kMaxSignatureFileBytes) return AtSignatureName::kOther;
  text.resize(*got);
  // Only text that parses as a signature may be replaced without replaceOther.
  return ParseSignature(text, path) ? AtSignatureName::kSignature : AtSignatureName::kOther;
}

}  // namespace

std::string SignaturePathFor(const std::string& file) { return file + ".minisig"; }

Result<PublicKey> ReadPublicKeyFile(const std::string& path) {
  const Result<std::string> text = ReadBounded(path, kMaxKeyFileBytes, "public key");
  if (!text) return text.error();
  return ParsePublicKey(*text, path);
}

Result<SecretKeyFile> ReadSecretKeyFile(const std::string& path) {
  struct stat st{};
  Result<UniqueFd> opened = OpenForReading(path, st);
  if (!opened) return opened.error();
  const UniqueFd fd = std::move(*opened);
  // The whole key file goes into locked memory, one byte larger than the limit so an over-long
  // file can be detected.
  SecretBuffer text(kMaxKeyFileBytes + 1);
  if (!text.Valid()) return Status::Failure(path, kErrorNotEnoughMemory, "no locked memory for the secret key");
  const Result<size_t> got = ReadFull(fd.Get(), text.Data(), text.Capacity(), path);
  if (!got) return got.error();
  if (*got > kMaxKeyFileBytes) return Status::Failure(path, kErrorInvalidData, "too long for a minisign secret key");
  // The view passed to ParseSecretKey covers only the bytes read, not the zeroed tail.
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
  // The folder of the secret key: "/k.key" gives "/" and "k.key" gives ".".
  const std::string folder = slash == std::string::npos ? "." : paths.secretKey.substr(0, slash == 0 ? 1 : slash);
  struct stat st{};
  // stat follows links, so a link to a folder is accepted as the place.
  if (::stat(folder.c_str(), &st) != 0) return Status::FromErrno(folder, errno, "cannot hold the key files");
  if (!S_ISDIR(st.st_mode)) return Status::Failure(folder, kErrorDirectory, "is not a folder");
  if (!replace) {
    // The secret key's name is checked first, so the first name that exists is the one reported.
    for (const std::string* path : {&paths.secretKey, &paths.publicKey})
      if (Exists(*path)) return Status::Failure(*path, kErrorFileExists, "already exists (--force replaces it)");
  }
  return Status::Success();
}

Status WriteKeyFiles(const KeyFilePaths& paths, const PublicKey& publicKey, const SecretKeyFile& secretKey,
                     bool replace) {
  // The place is checked again because time has passed since the first check, for example while a
  // password was typed.
  if (Status place = CheckKeyFilesPlace(paths, replace); !place) return place;
  const SecretBuffer secretText = SecretKeyFileText(
      secretKey, secretKey.encrypted ? "qorv encrypted secret key" : "qorv secret key, not encrypted");
  if (!secretText.Valid()) return Status::Failure(paths.secretKey, kErrorNotEnoughMemory, "no locked memory");
  // The secret key is written first, with owner-only access; the public key follows only if that
  // write succeeded.
  if (Status written = WriteText(paths.secretKey, reinterpret_cast<const char*>(secretText.Data()), secretText.Size(),
                                 true);
      !written)
    return written;
  const std::string publicText = PublicKeyFileText(publicKey);
  return WriteText(paths.publicKey, publicText.data(), publicText.size(), false);
}

Status WriteSignatureFile(const std::string& path, const SignatureFile& signature, bool replaceOther) {
  const std::string folder = FolderOf(path);
  // Every later step is relative to this descriptor, so the folder cannot be swapped between
  // checking and writing.
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.IsOpen()) return Status::FromErrno(folder, errno, "cannot open the folder");
  const AtSignatureName found = WhatIsAt(dir.Get(), BaseName(path), path);
  if (found == AtSignatureName::kLink && !replaceOther) {
    return Status::Failure(path, kErrorAccessDenied,
                           "is a symbolic link: a signature is never written through one (--force replaces the link)");
  }
  if (found == AtSignatureName::kOther && !replaceOther)
    return Status::Failure(path, kErrorFileExists, "exists and is not a minisign signature (--force replaces it)");
  // The name itself is replaced, never a link's target; a name that was
  // free must still be free when the signature takes it.
  CAtomicFile file;
  file.SetReplaceExisting(found != AtSignatureName::kNothing);
  // The file is opened by leaf name inside the held folder, not by path.
  if (Status opened = file.OpenAt(dir.Get(), BaseName(path), path); !opened) return opened;
  const std::string text = SignatureFileText(signature);
  if (Status written = file.File().Write(text.data(), text.size()); !written) {
    // Discarding the file keeps a half-written signature from taking the name.
    file.Discard();
    return Status::Failure(path, written.error, "cannot write: " + written.message);
  }
  return file.Commit();
}

std::string PackageTrustedComment(int64_t unixTime, const std::string& fileName, const std::string& identifier,
                                  const std::string& extra) {
  // With unixTime 100 and file a.zip, and no identifier or extra, this gives
  // "timestamp:100\tfile:a.zip\thashed".
  std::string comment = "timestamp:" + std::to_string(unixTime) + "\tfile:" + fileName;
  if (!identifier.empty()) comment += "\tidentifier:" + identifier;
  comment += "\thashed";
  if (!extra.empty()) comment += "\tcomment:" + extra;
  return comment;
}

Result<SignatureFile> SignFile(const std::string& file, const SecretKey& key, const std::string& trustedComment,
                               bool replaceOther) {
  const Result<Digest> digest = HashFile(file);
  if (!digest) return digest.error();
  Result<SignatureFile> sig = SignDigest(key, *digest, trustedComment, "signature from qorv secret key");
  // SignDigest's errors carry no path, so they are reported again against the file.
  if (!sig) return Status::Failure(file, sig.error().error, sig.error().message);
  // The signature is written only after hashing and signing have both succeeded.
  if (Status written = WriteSignatureFile(SignaturePathFor(file), *sig, replaceOther); !written) return written;
  return sig;
}

Result<SignatureFile> SignPackage(const std::string& package, const std::string& identifier, const SecretKey& key,
                                  const std::string& extra, bool replaceOther) {
  // The time is taken now, so the trusted comment records when the package was signed.
  return SignFile(package, key, PackageTrustedComment(int64_t(std::time(nullptr)), BaseName(package), identifier, extra),
                  replaceOther);
}

bool RemoveSignature(const std::string& file) {
  const std::string path = SignaturePathFor(file);
  const UniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Only a name that parses as a signature is unlinked; a folder that cannot be opened also gives
  // false.
  if (!dir.IsOpen() || WhatIsAt(dir.Get(), BaseName(path), path) != AtSignatureName::kSignature) return false;
  return ::unlinkat(dir.Get(), BaseName(path).c_str(), 0) == 0;
}

std::string SignedText(const std::string& file, const KeyId& id) {
  // For "d/a.zip" this starts with "a.zip.minisig (key ID ".
  return BaseName(SignaturePathFor(file)) + " (key ID " + KeyIdText(id) + ")";
}

}  // namespace qorv::minisign
