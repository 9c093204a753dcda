// Text crossing between 8-bit and wide (UTF-16) form under a code page.
// Code page 0, the system's 8-bit code page, is UTF-8 on Linux, as is
// 65001; other pages go through iconv ("CP1252", "CP932", ...). Program
// code converts with the calling thread's code page (ThreadCodePage), which
// CodePageScope switches for the reading and writing of the language file.
//
// Names on disk and in the terminal are UTF-8 whatever the thread's code
// page, so file names and printed text use Utf8ToUtf16/Utf16ToUtf8 instead.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/thread_context.h"

namespace qorv {

inline constexpr UINT kCodePageUtf8 = 65001;

// True for 0, 65001 and every page iconv knows.
bool IsKnownCodePage(UINT codePage);

// Bytes that are not text in the page become U+FFFD. A page iconv does not
// know is read as UTF-8.
std::u16string MultiByteToWide(std::string_view text, UINT codePage);
// Characters the page cannot hold become '?'. A page iconv does not know is
// written as UTF-8.
std::string WideToMultiByte(std::u16string_view text, UINT codePage);

// The same, under the calling thread's code page.
inline std::u16string ToWide(std::string_view text) { return MultiByteToWide(text, ThreadCodePage()); }
inline std::string ToNarrow(std::u16string_view text) { return WideToMultiByte(text, ThreadCodePage()); }

}  // namespace qorv
