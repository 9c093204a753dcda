// A count with its noun in the current language's plural form.
#pragma once

#include <QString>
#include <cstdint>

namespace qorv::ui {

class CWizardApp;

// The message name holds its forms separated by "|", the singular first (a
// language without plural forms gives one); the language's message
// "pluralOne" lists the counts that take the singular ("1"; "0 1" in
// French). %1 in the form is the count.
QString PluralMsg(const CWizardApp& app, const char* name, uint64_t count);

}  // namespace qorv::ui
