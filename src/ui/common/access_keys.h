// Access keys (Alt+letter) for the texts of a window's labels and buttons.
#pragma once

#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

namespace qorv::ui {

// Gives each text an access key (Alt+letter): its first letter that no
// earlier text took, else one appended in brackets, as CJK menus do.
void AddMnemonics(std::vector<std::pair<QWidget*, QString>>& texts);

}  // namespace qorv::ui
