// Text between Duktape and the automation objects. Duktape keeps a string as
// the UTF-8 form of each UTF-16 code unit (CESU-8), so a surrogate pair is two
// three-byte sequences; strings pushed from C may also hold four-byte UTF-8.
// Automation text is UTF-16 (BSTR), and the terminal wants real UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <duktape.h>

namespace qorv::script {

// The UTF-16 code units of a Duktape string's bytes. Four-byte sequences
// become surrogate pairs; malformed bytes become U+FFFD.
std::u16string DukBytesToUtf16(std::string_view bytes);

// The string at idx (which must be a string) as UTF-16 or as UTF-8.
std::u16string DukStringToUtf16(duk_context* ctx, duk_idx_t idx);
std::string DukStringToUtf8(duk_context* ctx, duk_idx_t idx);

// Pushes UTF-16 text as a Duktape string, lone surrogates included, so a
// text survives the trip into a script and back unchanged.
void PushUtf16(duk_context* ctx, std::u16string_view text);

}  // namespace qorv::script
