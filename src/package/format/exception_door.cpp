/*
 * Turns whatever step throws into a Status at a thread's entry.
 */
#include "package/format/exception_door.h"

#include <exception>
#include <new>

#include "package/format/byte_stream.h"
#include "platform/win32_error.h"

namespace qorv {

Status RunAtDoor(const std::string& path, const std::function<Status()>& step) {
  try {
    return step();
  } catch (const CSinkFailure& e) {
    return e.GetStatus();
  } catch (const std::bad_alloc&) {
    return Status::Failure(path, kErrorNotEnoughMemory, Win32ErrorText(kErrorNotEnoughMemory));
  } catch (const std::exception& e) {
    return Status::Failure(path, kErrorGenFailure, e.what());
  }
}

}  // namespace qorv
