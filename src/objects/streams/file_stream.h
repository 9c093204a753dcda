// The file stream: the stream object plus IFileStream, which creates and
// opens files and opens URLs for reading. Its IDispatch is IFileStream's,
// whose type information extends IBaseStream's, so every stream member is
// reachable through it by name.
#pragma once

#include "objects/streams/base_stream.h"

namespace qorv {

// IFileStream's four IDispatch members, bound to its type information.
class CFileStreamDual : public IFileStream {
 public:
  QORV_DUAL_DISPATCH(IFileStream, TypeInfoOf(ProgramInterface::kFileStream))

 protected:
  ~CFileStreamDual() = default;
};

class CFileStream final : public CBaseStream, public CFileStreamDual {
 public:
  CFileStream();

  static ComPtr<CFileStream> Create();

  QORV_FORWARD_IUNKNOWN_TO(CBaseStream)

  // IFileStream
  HRESULT Create(BSTR path, VARIANT_BOOL overwrite) override;
  HRESULT Open(BSTR path, SHORT mode, SHORT share) override;
  using CBaseStream::Open;

  // Open for reading (mode 1) a URL or a file that must be a regular one,
  // for loaders that must not wait on a pipe or read a device: anything
  // else fails with error 110.
  HRESULT OpenRegular(BSTR path, SHORT share);

  // A file stream only works on files and URLs of its own making.
  HRESULT Attach(IUnknown* stream) override;

 protected:
  ~CFileStream() override = default;
  void* OwnInterface(REFIID iid) override;
  HRESULT FindInterface(REFIID iid, void** object) override;

 private:
  HRESULT OpenUrl(std::u16string_view url);
  HRESULT OpenFile(std::u16string_view path, SHORT mode, SHORT share);
};

// Open's path forms. A rooted path is one that begins with exactly one
// backslash: on Linux a single slash begins every absolute path, which is
// an ordinary file path here.
bool IsRootedPath(std::u16string_view path);
// A scheme of letters, digits, '+', '-' or '.' (beginning with a letter)
// of two or more characters before a colon: "http://x", "tarvel:/x".
bool IsUrl(std::u16string_view path);

// Makes the base stream and the file stream creatable by class identifier,
// so that a stream written inside a VARIANT reads back. Called where the
// program starts (and by tests); later calls change nothing.
void RegisterStreamClasses();

}  // namespace qorv
