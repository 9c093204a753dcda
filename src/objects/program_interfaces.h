// The program's own dual interfaces, with their members in slot order after
// the seven slots of IUnknown and IDispatch, and their type information.
#pragma once

#include "automation/type_registry.h"
#include "platform/com/interfaces.h"

namespace qorv {

// The Languages collection.
struct IMessageManager : IDispatch {
  virtual HRESULT GetLanguage(BSTR name, IDispatch** language) = 0;
  virtual HRESULT AddLanguage(BSTR name, LONG codePage, IDispatch** language) = 0;
  virtual HRESULT RemoveLanguage(BSTR name) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Languages(VARIANT* languages) = 0;
  virtual HRESULT Load(VARIANT source) = 0;
  virtual HRESULT Save(VARIANT destination) = 0;
};

// The messages of one language.
struct IMessageColl : IDispatch {
  virtual HRESULT GetMessage(BSTR name, BSTR* text) = 0;
  virtual HRESULT FormatMessage(BSTR name, BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6, BSTR a7, BSTR a8,
                                BSTR* text) = 0;
  virtual HRESULT AddMessage(BSTR name, BSTR text) = 0;
  virtual HRESULT RemoveMessage(BSTR name) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Language(BSTR* language) = 0;
  virtual HRESULT get_CodePage(LONG* codePage) = 0;
  virtual HRESULT get_Names(VARIANT* names) = 0;
  virtual HRESULT get_Messages(VARIANT* messages) = 0;
};

// The system-information object.
struct ISysInfo : IDispatch {
  virtual HRESULT get_Item(VARIANT selector, VARIANT* value) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT get_Key(VARIANT selector, VARIANT* name) = 0;
  virtual HRESULT Add(BSTR name, BSTR value) = 0;
  virtual HRESULT Exists(BSTR name, VARIANT_BOOL* exists) = 0;
  virtual HRESULT Save(VARIANT destination) = 0;
  virtual HRESULT Update() = 0;
};

// The stream object: bytes, lines, texts and serialised values over a file,
// a memory buffer or another stream.
struct IBaseStream : IDispatch {
  virtual HRESULT get_CodePage(LONG* codePage) = 0;
  virtual HRESULT put_CodePage(LONG codePage) = 0;
  virtual HRESULT get_EOS(VARIANT_BOOL* atEnd) = 0;
  virtual HRESULT get_Handle(LONG* handle) = 0;
  virtual HRESULT get_lastModify(DATE* written) = 0;
  virtual HRESULT get_Position(DOUBLE* position) = 0;
  virtual HRESULT put_Position(DOUBLE position) = 0;
  virtual HRESULT get_Size(DOUBLE* size) = 0;
  virtual HRESULT put_Size(DOUBLE size) = 0;
  virtual HRESULT get_Type(SHORT* type) = 0;
  virtual HRESULT Open(LONG memoryLimit) = 0;
  virtual HRESULT Read(LONG count, VARIANT* data) = 0;
  virtual HRESULT Write(VARIANT data) = 0;
  virtual HRESULT ReadLine(BSTR* line) = 0;
  virtual HRESULT WriteLine(BSTR text) = 0;
  virtual HRESULT WriteBlankLines(SHORT count) = 0;
  virtual HRESULT ReadRawLine(VARIANT* bytes) = 0;
  virtual HRESULT ReadText(LONG count, BSTR* text) = 0;
  virtual HRESULT WriteText(BSTR text) = 0;
  virtual HRESULT ReadVariant(SHORT flags, VARIANT* value) = 0;
  virtual HRESULT WriteVariant(VARIANT value, SHORT flags) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Attach(IUnknown* stream) = 0;
  virtual HRESULT CopyTo(VARIANT destination, DOUBLE count) = 0;
  virtual HRESULT CopyFrom(VARIANT source, DOUBLE count) = 0;
  virtual HRESULT setEOS() = 0;
};

// The file stream's own members; the rest are IBaseStream's.
struct IFileStream : IDispatch {
  virtual HRESULT Create(BSTR path, VARIANT_BOOL overwrite) = 0;
  virtual HRESULT Open(BSTR path, SHORT mode, SHORT share) = 0;
};

// The registered interfaces, in the order of registration.
enum class ProgramInterface { kMessageManager, kBaseStream, kMessageColl, kSysInfo, kFileStream };

// Hands the member tables of these interfaces to the runtime's registry, in
// the order above. The application context calls it at start-up; it runs
// once whoever calls it first, and TypeInfoOf calls it too, so objects made
// without the application context (tests, benchmarks, fuzz targets) find
// their type information all the same.
void RegisterProgramInterfaces();

// The type information of an interface.
CTypeInfo& TypeInfoOf(ProgramInterface which);

// Each interface's member table and dispatcher, defined beside its class.
InterfaceTable MessageManagerTable();
InterfaceTable MessageCollTable();
InterfaceTable SysInfoTable();
InterfaceTable BaseStreamTable();
InterfaceTable FileStreamTable();

}  // namespace qorv
