// The About box (template 100): icon, product name and version, the maker's
// notice and address. Fixed English texts.
#pragma once

#include <QDialog>

namespace qorv::ui {

inline constexpr const char* kMakerNotice = "Copyright (C) The Tarvel Team";
inline constexpr const char* kMakerAddress = "QORV documentation: ";

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  // documentation: the help file, shown by its absolute path.
  explicit CAboutDlg(const QString& documentation, QWidget* parent = nullptr);
};

}  // namespace qorv::ui
