// Fits the main dialog's template to the texts of the current language, the
// way a dialog editor is used after translating: the label column widens to
// its longest label and the controls on its right move with it; buttons grow
// to their text, their neighbours giving way. The template's own sizes are
// the minimum, so English keeps its dialog-unit layout exactly.
#pragma once

#include <QRect>
#include <map>

namespace qorv::ui {

using ControlRects = std::map<int, QRect>;
// The width each control needs for its text (its size hint).
using TextWidths = std::map<int, int>;

// The main dialog's rects at its initial size, refitted. Controls missing
// from base or from needs keep their rect.
ControlRects FitWizardTexts(const ControlRects& base, const TextWidths& needs);

// The ids whose texts FitWizardTexts makes room for.
inline constexpr int kWizardTextControls[] = {1033, 1034, 1035, 1037, 1036, 1007, 1006, 1004, 1005, 1026, 1046, 2};

}  // namespace qorv::ui
