#include "ui/wizard/wizard_dlg.h"

#include <optional>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QDir>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "ui/profile/wizard_profile.h"
#include "package/build/block_cache.h"
#include "package/build/remote_cache.h"
#include "package/names/display_path.h"
#include "platform/unicode.h"
#include "ui/wizard/about_dlg.h"
#include "ui/wizard/build_check_message.h"
#include "ui/wizard/build_progress_bar.h"
#include "ui/common/dialog_template.h"
#include "ui/wizard/dlg_lang.h"
#include "ui/wizard/help_dlg.h"
#include "ui/wizard/log_dialog.h"
#include "ui/package_window/package_window.h"
#include "ui/wizard/si_dlg.h"
#include "ui/wizard/signing_session.h"
#include "ui/common/small_dialog.h"
#include "ui/wizard/wizard_build_settings.h"

namespace qorv::ui {
namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

// The folder the browser chose last; it preselects the next browse.
QString& LastBrowsedFolder() {
  static QString folder;
  return folder;
}

CCanonicalPath FolderCandidate(const QString& text) {
  CCanonicalPath path;
  path.ResetToRoot();
  path.Combine(std::string_view(ToUtf8(text)));
  path.AddTrailingSeparator();
  return path;
}

// A typed "~" or "~/..." means the home folder, as in a shell.
QString ExpandHome(const QString& text) {
  if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) return QDir::homePath() + text.mid(1);
  return text;
}

// Whether a colour reads as dark (a dark theme's window or base).
bool IsDark(const QColor& c) { return c.lightness() < 128; }

// Gives each text an access key (Alt+letter): its first letter that no
// earlier text took, else one appended in brackets, as CJK menus do.
void AddMnemonics(std::vector<std::pair<QWidget*, QString>>& texts) {
  QString used;
  for (auto& [widget, text] : texts) {
    QString plain = text;
    plain.replace(QLatin1Char('&'), QLatin1String("&&"));
    int at = -1;
    for (int i = 0; i < plain.size() && at < 0; ++i) {
      const QChar c = plain[i].toLower();
      if (c.isLetter() && c.unicode() < 128 && !used.contains(c) && plain[i] != QLatin1Char('&')) at = i;
    }
    if (at >= 0) {
      used += plain[at].toLower();
      plain.insert(at, QLatin1Char('&'));
    } else {
      // Before a closing ":" or "...", as in "文件类型(&B):".
      qsizetype end = plain.size();
      for (const QLatin1String tail : {QLatin1String(":"), QLatin1String(" ..."), QLatin1String("...")})
        if (plain.endsWith(tail)) {
          end = plain.size() - tail.size();
          break;
        }
      for (char c = 'a'; c <= 'z'; ++c) {
        if (used.contains(QLatin1Char(c))) continue;
        used += QLatin1Char(c);
        plain.insert(end, QStringLiteral("(&%1)").arg(QChar(c).toUpper()));
        break;
      }
    }
    text = plain;
  }
}

}  // namespace

CWizardDlg::CWizardDlg(CWizardApp& app, QWidget* parent) : QDialog(parent), m_app(app) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QString::fromLatin1(kMainCaption));
  setAcceptDrops(true);
  setMouseTracking(true);
  m_model = new CSourceListModel(m_project.List(), m_iconCache, this);
  CreateControls();
  OnInitDialog();
}

CWizardDlg::~CWizardDlg() {
  // QDialog's destructor hides the window, and the box that loses focus then
  // says its editing finished: no handler of ours may run once our members
  // are gone.
  for (QWidget* child : findChildren<QWidget*>()) QObject::disconnect(child, nullptr, this, nullptr);
  m_cmbFolder->lineEdit()->removeEventFilter(this);
  delete m_lstFiles;  // the view goes before its model
  m_lstFiles = nullptr;
}

QLabel* CWizardDlg::Label(int id) const { return FindControlAs<QLabel>(this, id); }
QPushButton* CWizardDlg::Button(int id) const { return FindControlAs<QPushButton>(this, id); }

void CWizardDlg::CreateControls() {
  m_geometry.Start();

  m_stcBanner = m_geometry.Place<QLabel>(1029, 7, 7, 137, 18);
  m_geometry.PlaceLine(1042, 22, 25, 297);
  m_stcLogo = m_geometry.Place<QLabel>(1041, 277, 7, 29, 28);
  m_geometry.Place<QLabel>(1033, 7, 40, 50, 8);
  m_cmbFolder = m_geometry.Place<QComboBox>(1011, 58, 37, 180, 14);
  m_cmbFolder->setEditable(true);
  m_cmbFolder->setInsertPolicy(QComboBox::NoInsert);
  m_cmbFolder->setMaxVisibleItems(8);
  m_cmbFolder->lineEdit()->installEventFilter(this);
  // Says when a typed folder is not there; hidden until then.
  m_lblFolderError = m_geometry.Place<QLabel>(kFolderError, 58, 27, 180, 9);
  m_lblFolderError->hide();
  m_geometry.Place<QPushButton>(1004, 246, 36, 73, 14);

  m_lstFiles = m_geometry.Place<QTreeView>(1001, 7, 56, 312, 89);
  m_lstFiles->setModel(m_model);
  m_lstFiles->setRootIsDecorated(false);
  m_lstFiles->setItemsExpandable(false);
  m_lstFiles->setUniformRowHeights(true);  // no per-row measuring on large folders
  m_lstFiles->setSortingEnabled(false);
  m_lstFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  m_lstFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_lstFiles->setAllColumnsShowFocus(true);
  m_lstFiles->setIconSize(QSize(16, 16));
  m_lstFiles->header()->setSectionsClickable(false);
  m_lstFiles->header()->setSectionsMovable(false);
  m_lstFiles->header()->setStretchLastSection(false);
  // Names are the longest texts: the Name column takes whatever width the
  // other three leave.
  m_lstFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);

  m_geometry.Place<QLabel>(1034, 7, 155, 50, 8);
  m_cmbFilter = m_geometry.Place<QComboBox>(1012, 58, 152, 180, 14);
  m_cmbFilter->setEditable(true);
  m_cmbFilter->setInsertPolicy(QComboBox::NoInsert);
  m_geometry.Place<QPushButton>(1010, 246, 152, 36, 13)->setText(QStringLiteral("+"));
  m_geometry.Place<QPushButton>(1003, 283, 152, 36, 13)->setText(QStringLiteral("-"));
  m_geometry.PlaceLine(1043, 7, 173, 312);
  m_geometry.Place<QLabel>(1035, 7, 184, 50, 8);
  m_edtOutput = m_geometry.Place<QLineEdit>(1002, 58, 182, 180, 12);
  m_geometry.Place<QPushButton>(1005, 246, 181, 73, 14);
  m_geometry.PlaceLine(1044, 7, 202, 312);
  m_geometry.Place<QLabel>(1037, 7, 208, 50, 8);
  m_radApplication = m_geometry.Place<QRadioButton>(1007, 63, 208, 75, 8);
  m_radLibrary = m_geometry.Place<QRadioButton>(1006, 147, 208, 75, 8);
  m_geometry.Place<QLabel>(1036, 7, 224, 50, 8);
  m_cmbStartup = m_geometry.Place<QComboBox>(1032, 58, 222, 165, 14);
  m_btnBuild = m_geometry.Place<CBuildBtn>(1, 233, 208, 86, 28);
  m_btnBuild->setDefault(true);
  m_btnBuild->setAccessibleName(QStringLiteral("Build"));
  m_geometry.PlaceLine(1045, 7, 242, 312);
  m_geometry.Place<QPushButton>(1026, 7, 252, 90, 14);
  // Opens a package in its own window: browse, verify, extract.
  m_geometry.Place<QPushButton>(kOpenPackage, 101, 252, 90, 14);
  // After System information and before Close in Tab order.
  m_stcLink = m_geometry.Place<CLinkLabel>(1030, 205, 254, 47, 12);
  m_geometry.Place<QPushButton>(2, 261, 252, 58, 14);

  // Only Build is the default command; other buttons must not take Enter.
  for (QPushButton* b : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (b != m_btnBuild) b->setAutoDefault(false);
  }

  connect(m_cmbFolder, &QComboBox::activated, this, &CWizardDlg::OnFolderActivated);
  connect(Button(1004), &QPushButton::clicked, this, &CWizardDlg::OnSelectFolder);
  connect(Button(1005), &QPushButton::clicked, this, &CWizardDlg::OnSelectOutput);
  // Their access keys switch at once (see eventFilter).
  m_radApplication->installEventFilter(this);
  m_radLibrary->installEventFilter(this);
  connect(m_radApplication, &QRadioButton::clicked, this, [this] { OnKindClicked(false); });
  connect(m_radLibrary, &QRadioButton::clicked, this, [this] { OnKindClicked(true); });
  connect(Button(1010), &QPushButton::clicked, this, [this] { ApplyFilter(true); });
  connect(Button(1003), &QPushButton::clicked, this, [this] { ApplyFilter(false); });
  connect(Button(1026), &QPushButton::clicked, this, &CWizardDlg::OnSysInfo);
  connect(Button(kOpenPackage), &QPushButton::clicked, this, &CWizardDlg::OnOpenPackage);
  auto* openKey = new QShortcut(QKeySequence::Open, this);
  connect(openKey, &QShortcut::activated, this, &CWizardDlg::OnOpenPackage);
  connect(m_btnBuild, &QPushButton::clicked, this, &CWizardDlg::OnBuild);
  connect(Button(2), &QPushButton::clicked, this, &CWizardDlg::reject);
  connect(m_cmbStartup, &QComboBox::currentIndexChanged, this, &CWizardDlg::OnStartupChosen);
  // A new output name unchecks that file's row at once, as loading does.
  connect(m_edtOutput, &QLineEdit::editingFinished, this, [this] { m_project.SetOutput(ToUtf8(m_edtOutput->text().trimmed())); });
  // The context menu from the keyboard, besides the Menu key.
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, &CWizardDlg::ShowSystemMenuFromKeyboard);
  connect(m_model, &CSourceListModel::startupListChanged, this, &CWizardDlg::SyncStartupList);
  connect(m_stcLink, &CLinkLabel::activated, this, &CWizardDlg::OnHelp);
  auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
  connect(helpKey, &QShortcut::activated, this, &CWizardDlg::OnHelp);
}

void CWizardDlg::OnInitDialog() {
  m_geometry.CaptureTemplate();
  ReadProfile();  // size, columns, recent folders and language
  LoadPictures();
  ApplyIndicatorContrast();
  m_btnBuild->SetupAppearance();
  BuildSystemMenu();
  m_hIcon = ProgramIcon();
  setWindowIcon(m_hIcon);

  m_cmbFilter->setCurrentIndex(-1);
  m_radApplication->setChecked(true);
  for (int i = 0; i < CSourceList::kPresetCount; ++i) m_cmbFilter->addItem(QString::fromLatin1(CSourceList::PresetLabel(i)));
  m_cmbFilter->setCurrentIndex(-1);
  SizeFilterList();

  ChooseLanguage(m_app.Profile().GetString("IDE", "Language"));
  SetLanguageCheck(m_app.CurrentLanguage(), true);
  ApplyLanguage();

  if (!m_app.m_strCmdLineFolder.empty()) {
    const bool opened = OpenCommandLineFolder();
    m_bBatchPending = opened && m_app.m_bBatchBuild;
    // A batch build of a path that names nothing ends after its message,
    // telling its caller that nothing was built.
    if (!opened && m_app.m_bBatchBuild) {
      m_nBatchExit = kBatchNotBuilt;
      QTimer::singleShot(0, this, [this] { done(0); });
    }
  }
}

void CWizardDlg::ReadProfile() {
  const QSize initial = m_geometry.InitialSize();
  const WizardProfile p = ReadWizardProfile(m_app.Profile(), initial.width(), initial.height());
  m_geometry.RestoreSize(p.width, p.height);
  m_nJobs = p.jobs;
  m_cache = p.cache;
  m_cacheUrl = p.cacheUrl;
  m_publicKey = p.publicKey;
  m_signing = std::make_unique<CSigningSession>(
      p.signKey, [this](const char* name, const char* english) { return m_app.MsgOr(name, english); });
  for (int i = 0; i < 4; ++i) {
    m_lstFiles->header()->resizeSection(i, p.columns[size_t(i)]);
    m_columnsSaved[size_t(i)] = p.columns[size_t(i)];
  }
  for (const std::string& folder : p.recentFolders) m_cmbFolder->addItem(FromUtf8(folder));
  m_cmbFolder->setCurrentIndex(-1);
}

void CWizardDlg::SizeColumnsToContents() {
  // Size, type and date as wide as their values, once per load: never
  // narrower than the saved width, never wider than half the list. The
  // first rows stand for the rest, so a huge folder costs no more.
  constexpr int kRowsMeasured = 2000;
  const QFontMetrics fm(m_lstFiles->font());
  const int margins = 2 * (m_lstFiles->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_lstFiles) + 1) + 4;
  const int widest = std::max(1, m_lstFiles->width() / 2);
  const int rows = std::min(m_model->rowCount(), kRowsMeasured);
  QHeaderView* header = m_lstFiles->header();
  for (int column = 1; column < 4; ++column) {
    int content = header->sectionSizeHint(column);
    for (int r = 0; r < rows; ++r)
      content = std::max(content, fm.horizontalAdvance(m_model->index(r, column).data().toString()) + margins);
    const int saved = m_columnsSaved[size_t(column)];
    const int width = std::max(saved, std::min(content, widest));
    if (column == kTypeColumn) m_typeWidthWanted = width;
    header->resizeSection(column, width);
  }
  FitTypeColumn();
}

// Type names can be long ("OpenDocument presentation template"); the Type
// column gives way, down to its title, so that Date stays in view and Name
// keeps a third of the list and stays wider than Type. A narrow date (one
// digit for the hour) would otherwise hand Type more than Name.
// The tooltip shows a cut type whole.
void CWizardDlg::FitTypeColumn() {
  if (m_typeWidthWanted <= 0) return;
  QHeaderView* header = m_lstFiles->header();
  const int scrollBar = m_lstFiles->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_lstFiles);
  const int list = m_lstFiles->contentsRect().width() - scrollBar;
  const int others = header->sectionSize(1) + header->sectionSize(3);
  const int room = std::min(list - others - list / 3, (list - others - 1) / 2);
  const int width = std::max(header->sectionSizeHint(kTypeColumn), std::min(m_typeWidthWanted, room));
  if (width != header->sectionSize(kTypeColumn)) header->resizeSection(kTypeColumn, width);
}

// The drop-down list of the presets is as wide as its widest entry, though
// the box itself is narrower.
void CWizardDlg::SizeFilterList() {
  QAbstractItemView* view = m_cmbFilter->view();
  const QFontMetrics fm(view->font());
  int widest = 0;
  for (int i = 0; i < m_cmbFilter->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(m_cmbFilter->itemText(i)));
  const int frame = 2 * view->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, view);
  const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
  const int itemMargins = 4 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  view->setMinimumWidth(widest + frame + scrollBar + itemMargins);
}

void CWizardDlg::ApplyIndicatorContrast() {
  // Check boxes in the list and the radio circles take their outline from
  // the window colour; on a dark theme that is dark on dark, so they get a
  // lighter one. The header keeps the dialog's colours.
  QPalette list = palette();
  const QColor window = palette().color(QPalette::Window);
  if (IsDark(window)) list.setColor(QPalette::Window, window.lighter(300));
  m_lstFiles->setPalette(list);
  m_lstFiles->header()->setPalette(palette());
  // Radio buttons draw no background, so only their circles change.
  m_radApplication->setPalette(list);
  m_radLibrary->setPalette(list);
}

void CWizardDlg::WriteProfile() {
  WizardProfile p;
  p.language = m_app.Languages().CurrentLanguageName();
  p.width = m_geometry.RecordedSize().width();
  p.height = m_geometry.RecordedSize().height();
  p.jobs = m_nJobs;
  p.cache = m_cache;
  p.cacheUrl = m_cacheUrl;
  p.signKey = m_signing ? m_signing->KeyPath() : std::string();
  p.publicKey = m_publicKey;
  // The Name column only fills what the others leave: its width is kept as
  // it was read rather than recording the window's size a second time.
  p.columns[0] = m_columnsSaved[0];
  for (int i = 1; i < 4; ++i) p.columns[size_t(i)] = m_lstFiles->header()->sectionSize(i);
  for (int i = 0; i < m_cmbFolder->count(); ++i) p.recentFolders.push_back(ToUtf8(m_cmbFolder->itemText(i)));
  // The window is closing: a profile that cannot be written costs only the
  // layout and choices next time, so the wizard does not hold the close for it.
  (void)WriteWizardProfile(m_app.Paths().profileFile, p);
}

void CWizardDlg::done(int result) {
  if (!m_bProfileWritten) {
    m_bProfileWritten = true;
    WriteProfile();
  }
  QDialog::done(result);
}

void CWizardDlg::LoadPictures() {
  const std::pair<QLabel*, int> pictures[] = {{m_stcBanner, kBitmapBanner}, {m_stcLogo, kBitmapLogo}, {m_stcLink, kBitmapLink}};
  for (const auto& [label, id] : pictures) {
    // Their light grey becomes the colour they are drawn on.
    // On a dark theme the link is drawn in the theme's link colour.
    const QPixmap pixmap = LoadMappedBitmap(id, QPalette::Window, id == kBitmapLink ? QPalette::Link : QPalette::NoRole);
    label->setPixmap(pixmap);
    // Pictures show at their own size, from the control's top-left corner.
    if (!pixmap.isNull()) label->resize(pixmap.deviceIndependentSize().toSize());
  }
}

void CWizardDlg::BuildSystemMenu() {
  m_menuSystem = new QMenu(this);
  m_menuLanguage = m_menuSystem->addMenu(QStringLiteral("Language"));
  const auto& names = m_app.LanguageNames();
  for (size_t i = 0; i < names.size(); ++i) {
    QAction* a = m_menuLanguage->addAction(QString::fromStdU16String(names[i]));
    a->setData(kCmdLanguageFirst + 16 * int(i));
    a->setCheckable(true);
  }
  m_menuSystem->addSeparator();
  m_menuSystem->addAction(QStringLiteral("&About QORV..."))->setData(kCmdAbout);
  m_menuSystem->addSeparator();
  m_menuSystem->addAction(QStringLiteral("Tarvel Team ..."))->setData(kCmdTeam);
  connect(m_menuSystem, &QMenu::triggered, this, [this](QAction* a) {
    if (a->data().isValid()) OnSysCommand(a->data().toInt());
  });
}

void CWizardDlg::SetLanguageCheck(int index, bool checked) {
  const QList<QAction*> actions = m_menuLanguage->actions();
  if (index >= 0 && index < actions.size()) actions[index]->setChecked(checked);
}

void CWizardDlg::ChooseLanguage(const std::string& profileLanguage) {
  if (m_app.Languages().SelectLanguageByName(std::string_view(profileLanguage))) return;
  // No known language: ask. The dialog cannot be left without a choice.
  CDlgLang dlg(m_app, this);
  ExecSmallDialog(dlg);
}

void CWizardDlg::ApplyLanguage() {
  // Qt's own dialogs and menus follow the chosen language too.
  const int current = m_app.CurrentLanguage();
  m_qtTranslation.Apply(current >= 0 ? m_app.LanguageNames()[size_t(current)] : std::u16string());
  const auto setText = [this](int id, const QString& text) {
    if (QWidget* w = FindControl(this, id)) w->setProperty("text", text);
  };
  const QString colon = QStringLiteral(":");
  const QString dots = QStringLiteral(" ...");
  setText(1033, m_app.Msg("Srcfolder"));
  setText(1004, m_app.Msg("SelFolder") + dots);
  setText(1034, m_app.Msg("fileType") + colon);
  setText(1035, m_app.Msg("outFile") + colon);
  setText(1005, m_app.Msg("Browse"));
  setText(1037, m_app.Msg("proType") + colon);
  setText(1007, m_app.Msg("Application"));
  setText(1006, m_app.Msg("Library"));
  setText(1036, m_app.Msg("Startup") + colon);
  setText(2, m_app.Msg("Close"));
  setText(1026, m_app.Msg("SysInfo") + dots);
  setText(kOpenPackage, m_app.Msg("pkgOpen"));
  m_model->SetColumnTitles({m_app.Msg("Name"), m_app.Msg("Size"), m_app.Msg("Type"), m_app.Msg("Date")});

  // Access keys on the labels (which lead to their boxes) and the buttons.
  std::vector<std::pair<QWidget*, QString>> keyed;
  for (int id : {1033, 1034, 1035, 1037, 1036, 1007, 1006, 1004, 1005, 1026, kOpenPackage, 2})
    if (QWidget* w = FindControl(this, id)) keyed.emplace_back(w, w->property("text").toString());
  AddMnemonics(keyed);
  for (const auto& [w, text] : keyed) w->setProperty("text", text);
  Label(1033)->setBuddy(m_cmbFolder);
  Label(1034)->setBuddy(m_cmbFilter);
  Label(1035)->setBuddy(m_edtOutput);
  Label(1037)->setBuddy(m_radApplication);
  Label(1036)->setBuddy(m_cmbStartup);

  ApplyTooltips();
  if (m_help) m_help->ApplyLanguage();
  if (m_lblFolderError->isVisible()) ShowFolderError(true);
  m_geometry.FitTexts();
}

void CWizardDlg::ApplyTooltips() {
  const std::pair<int, const char*> tips[] = {
      {1011, "tipFolder"}, {1004, "tipSelFolder"}, {1012, "tipFilter"}, {1010, "tipAdd"},
      {1003, "tipRemove"}, {1002, "tipOutput"},    {1005, "tipBrowse"}, {1, "tipBuild"},
      {1026, "tipSysInfo"}, {1030, "tipHelp"},     {1041, "tipMenu"}, {kOpenPackage, "tipOpen"},
  };
  for (const auto& [id, name] : tips)
    if (QWidget* w = FindControl(this, id)) w->setToolTip(m_app.Msg(name));
}

void CWizardDlg::ShowFolderError(bool show) {
  if (show) {
    m_lblFolderError->setText(m_app.Msg("noFolder"));
    QPalette pal = m_lblFolderError->palette();
    pal.setColor(QPalette::WindowText, IsDark(palette().color(QPalette::Window)) ? QColor(255, 128, 128) : QColor(192, 0, 0));
    m_lblFolderError->setPalette(pal);
  }
  m_lblFolderError->setVisible(show);
}

void CWizardDlg::ShowSystemMenuFromKeyboard() {
  // Where the Menu key would open it: at the control that has the focus.
  const QWidget* at = focusWidget() ? focusWidget() : this;
  m_menuSystem->popup(at->mapToGlobal(at->rect().center()));
}

void CWizardDlg::OnSysCommand(int command) {
  const int c = command & 0xFFF0;
  const int languages = int(m_app.LanguageNames().size());
  if (c == kCmdAbout) {
    CAboutDlg about(FromUtf8(m_app.Paths().homePage), this);
    ExecSmallDialog(about);
  } else if (c == kCmdTeam) {
    ShowHelp(m_app.Paths().teamPage);
  } else if (c >= kCmdLanguageFirst && (c - 49) / 16 < languages) {
    const int i = (c - 49) / 16;
    SetLanguageCheck(m_app.CurrentLanguage(), false);
    m_app.SelectLanguage(i);
    SetLanguageCheck(i, true);
    ApplyLanguage();
  }
}

void CWizardDlg::OnHelp() { ShowHelp(m_app.Paths().homePage); }

// One help window, made when first asked for; it stays open beside the
// wizard while the user works.
void CWizardDlg::ShowHelp(const std::string& document) {
  const bool first = !m_help;
  if (first) m_help = new CHelpDlg(m_app, this);
  m_help->ShowDocument(document);
  if (first) CentreSmallDialog(*m_help);
  m_help->show();
  m_help->raise();
  m_help->activateWindow();
}

bool CWizardDlg::OpenCommandLineFolder() {
  // A file stands for the folder that holds it; a folder for itself. A path
  // that names nothing is reported instead of opening some parent of it.
  const std::string argument = m_app.m_strCmdLineFolder;
  m_app.m_strCmdLineFolder.clear();
  const Result<CCanonicalPath> candidate = CProject::CommandLineCandidate(argument);
  if (!candidate) {
    m_cmbFolder->setEditText(FromUtf8(argument));
    ShowFixedMessage(this, m_app.MsgOr("errNoPath", "No file or folder of this name exists:") + QStringLiteral("\n") +
                               FromUtf8(DisplayPath(argument)));
    return false;
  }
  m_cmbFolder->setEditText(QString::fromStdU16String(candidate->Text()));
  return LoadSourceFolder(*candidate);
}

bool CWizardDlg::LoadSourceFolder(const CCanonicalPath& candidate) {
  if (!IsExistingFolder(candidate.Utf8())) return false;
  m_model->BeginLoad();
  const bool loaded = m_project.LoadSourceFolder(candidate);
  m_model->EndLoad(m_project.Folder());
  if (!loaded) return false;
  m_bFolderLoaded = true;
  ShowFolderError(false);
  SyncControlsFromProject();
  SizeColumnsToContents();
  return true;
}

bool CWizardDlg::ConfirmTypedFolder() {
  const QString text = m_cmbFolder->currentText().trimmed();
  if (text.isEmpty()) {
    ShowFolderError(false);
    return false;
  }
  const CCanonicalPath candidate = FolderCandidate(ExpandHome(text));
  if (m_bFolderLoaded && candidate == m_project.Path()) {
    ShowFolderError(false);
    return false;  // the loaded folder: Enter builds it
  }
  if (!IsExistingFolder(candidate.Utf8())) {
    ShowFolderError(true);
    return true;
  }
  m_cmbFolder->setCurrentIndex(-1);
  m_cmbFolder->setEditText(QString::fromStdU16String(candidate.Text()));
  LoadSourceFolder(candidate);
  return true;
}

void CWizardDlg::SyncControlsFromProject() {
  m_edtOutput->setText(FromUtf8(m_project.Output()));
  m_cmbFilter->setCurrentIndex(-1);
  const bool library = m_project.IsLibrary();
  m_radLibrary->setChecked(library);
  m_radApplication->setChecked(!library);
  m_cmbStartup->setEnabled(!library);
  SyncStartupList();
}

void CWizardDlg::SyncStartupList() {
  const CSourceList& list = m_project.List();
  m_bSyncing = true;
  m_cmbStartup->clear();
  for (const std::string& page : list.StartupPages()) m_cmbStartup->addItem(FromUtf8(page));
  m_cmbStartup->setCurrentIndex(list.StartupSelection());
  m_bSyncing = false;
}

void CWizardDlg::OnStartupChosen(int index) {
  if (!m_bSyncing) m_project.List().SelectStartupIndex(index);
}

void CWizardDlg::OnFolderActivated(int index) {
  if (index < 0) return;
  const CCanonicalPath candidate = FolderCandidate(m_cmbFolder->itemText(index));
  if (!LoadSourceFolder(candidate)) {
    // A recent folder that is gone leaves the list; the current one stays.
    m_cmbFolder->setCurrentIndex(-1);
    m_cmbFolder->removeItem(index);
  }
}

void CWizardDlg::OnSelectFolder() {
  // The browser starts in the loaded folder, else where it was last.
  const QString start = m_bFolderLoaded ? FromUtf8(m_project.Folder()) : LastBrowsedFolder();
  const QString path = QFileDialog::getExistingDirectory(this, QString(), start);
  if (path.isEmpty()) return;
  LastBrowsedFolder() = path;
  const CCanonicalPath candidate = FolderCandidate(path);
  m_cmbFolder->setCurrentIndex(-1);
  m_cmbFolder->setEditText(path);
  LoadSourceFolder(candidate);
}

QStringList CWizardDlg::OutputFilters(bool library) {
  if (library) return {QStringLiteral("Tarvel Library(*.tvl)"), QStringLiteral("All Files (*.*)")};
  return {QStringLiteral("Tarvel Application(*.exe)"), QStringLiteral("All Files (*.*)")};
}

QString CWizardDlg::OutputSuffix(bool library) { return library ? QStringLiteral("tvl") : QStringLiteral("exe"); }

void CWizardDlg::OnSelectOutput() {
  const bool library = m_radLibrary->isChecked();
  QFileDialog dlg(this);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilters(OutputFilters(library));
  dlg.setDefaultSuffix(OutputSuffix(library));
  dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
  // It opens in the output's folder, else in the loaded folder.
  const QString output = m_edtOutput->text().trimmed();
  const QString folder = m_bFolderLoaded ? FromUtf8(m_project.Folder()) : QString();
  const QFileInfo current(QDir(folder.isEmpty() ? QDir::currentPath() : folder), output);
  if (!output.isEmpty() && current.dir().exists()) {
    dlg.setDirectory(current.dir());
    dlg.selectFile(current.fileName());
  } else if (!folder.isEmpty()) {
    dlg.setDirectory(folder);
  }
  if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
    m_edtOutput->setText(dlg.selectedFiles().first());
    m_project.SetOutput(ToUtf8(m_edtOutput->text().trimmed()));
  }
}

void CWizardDlg::OnKindClicked(bool library) {
  m_edtOutput->clear();
  m_project.SetOutput(std::string());
  m_cmbStartup->setEnabled(!library);
  m_project.SetKind(library ? OutputKind::Library : OutputKind::Application);
}

void CWizardDlg::ApplyFilter(bool include) {
  const int current = m_cmbFilter->currentIndex();
  const QString text = m_cmbFilter->currentText();
  // A preset counts only while its label is what the box shows; anything
  // typed is a pattern.
  const int preset = (current >= 0 && text == m_cmbFilter->itemText(current)) ? current : -1;
  m_project.List().ApplyFilter(preset, ToUtf8(text), include);
  // Neither a preset nor a typed pattern stays in the box once applied.
  m_cmbFilter->setCurrentIndex(-1);
  m_cmbFilter->clearEditText();
}

void CWizardDlg::OnOpenPackage() {
  const QString filter = m_app.Msg("pkgFilter") + QStringLiteral(" (*.tvl *.exe);;*");
  const QString start = m_bFolderLoaded ? FromUtf8(m_project.Folder()) : QDir::homePath();
  const QString package = QFileDialog::getOpenFileName(this, m_app.Msg("pkgOpen"), start, filter);
  if (package.isEmpty()) return;
  // A child of this window, so the modal wizard does not block it and it
  // goes when the wizard goes.
  OpenPackageWindow(ToUtf8(package));
}

CPackageWindow* CWizardDlg::OpenPackageWindow(const std::string& package) {
  return CPackageWindow::OpenAndShow(m_app, package, this);
}

void CWizardDlg::OnSysInfo() {
  CSiDlg dlg(m_app, this);
  dlg.exec();
}

void CWizardDlg::AddRecentFolder(const QString& folder) {
  const std::string f = ToUtf8(folder);
  for (int i = m_cmbFolder->count() - 1; i >= 0; --i) {
    if (StartsWithNoCaseAscii(ToUtf8(m_cmbFolder->itemText(i)), f)) m_cmbFolder->removeItem(i);
  }
  m_cmbFolder->insertItem(0, folder);
  m_cmbFolder->setCurrentIndex(-1);
  m_cmbFolder->setEditText(folder);
}

std::string CWizardDlg::SettingFolder() const { return m_project.Folder(); }
std::string CWizardDlg::SettingOutput() const { return ToUtf8(m_edtOutput->text()); }
bool CWizardDlg::SettingLibrary() const { return m_radLibrary->isChecked(); }
bool CWizardDlg::SettingApplication() const { return m_radApplication->isChecked(); }
std::string CWizardDlg::SettingStartup() const { return ToUtf8(m_cmbStartup->currentText()); }

uint64_t CWizardDlg::CheckedBytes() const {
  uint64_t total = 0;
  for (const SourceRow& row : m_project.List().Rows())
    if (row.checked && !row.folder) total += row.size;
  return total;
}

void CWizardDlg::OnBuild() {
  if (m_pLog) return;
  // A folder typed but not yet loaded is loaded first; Build comes next time.
  if (!m_bBatchRunning && ConfirmTypedFolder()) return;
  m_project.SetOutput(ToUtf8(m_edtOutput->text().trimmed()));
  m_project.SetKind(m_radLibrary->isChecked() ? OutputKind::Library : OutputKind::Application);
  const BuildCheckResult check = m_project.CheckBeforeBuild();
  if (!check.Passed()) {
    if (m_bBatchRunning) m_nBatchExit = kBatchNotBuilt;
    ShowFixedMessage(this, FromUtf8(CheckMessage(m_project, check)));
    if (check.row != CSourceList::npos) m_lstFiles->setCurrentIndex(m_model->index(int(check.row), 0));
    if (QWidget* w = FindControl(this, CheckFocusControl(check.check))) w->setFocus();
    return;
  }
  // A project file that cannot be written is reported; the build goes on.
  if (const Status saved = m_project.SaveProjectFile(check.lines); !saved) {
    ShowFixedMessage(this, m_app.MsgOr("errNoSave", "The project file could not be saved:") + QStringLiteral("\n") +
                               FromUtf8(saved.message));
  }
  AddRecentFolder(FromUtf8(m_project.Folder()));

  CWizardBuildSettings settings(*this);
  if (!settings.ConfirmReplacing(this)) return;
  if (m_signing && !m_signing->Prepare(this)) {
    if (m_bBatchRunning) m_nBatchExit = kBatchNotBuilt;
    return;
  }
  CBuildProgress progress;
  progress.SetTotal(CheckedBytes());
  CLogDialog log(this, settings, MakeMessageLookup(m_app.Languages().CurrentMessages()), m_app.Paths().stubFile);
  log.Thread().SetReplaceAnyFile(settings.ReplaceConfirmed());
  log.Thread().SetProgress(&progress);
  log.Thread().SetJobs(m_nJobs);
  std::optional<CBlockCache> cache;
  std::optional<CRemoteCache> remote;
  if (m_cache) {
    log.Thread().SetBlockCache(&cache.emplace(CacheSettingsFromEnvironment()));
    if (const RemoteCacheSettings shared = RemoteCacheSettingsFromEnvironment(m_cacheUrl); !shared.url.empty())
      cache->SetRemote(&remote.emplace(shared));
  }
  if (m_signing && m_signing->Enabled())
    log.SetAfterBuild([this](const CBuildThread& build) { return m_signing->AfterBuild(build); });
  CBuildProgressBar bar(&log, progress);
  m_pLog = &log;
  emit buildLogOpened(&log);
  log.exec();
  m_pLog = nullptr;
  if (m_bBatchRunning) {
    m_nBatchExit = log.Thread().Succeeded() ? kBatchBuilt : kBatchBuildFailed;
    return;
  }
  // The new package (and anything else the build changed) shows in the list.
  RescanFolder();
}

void CWizardDlg::RescanFolder() {
  const CSourceList& list = m_project.List();
  const QModelIndex current = m_lstFiles->currentIndex();
  const std::string currentPath = current.isValid() ? list.Row(size_t(current.row())).realPath : std::string();
  const int scrolled = m_lstFiles->verticalScrollBar()->value();
  m_model->BeginLoad();
  m_project.Rescan();
  m_model->EndLoad(m_project.Folder());
  if (const size_t row = list.FindRealPath(currentPath); !currentPath.empty() && row != CSourceList::npos)
    m_lstFiles->setCurrentIndex(m_model->index(int(row), 0));
  m_lstFiles->verticalScrollBar()->setValue(scrolled);
}

void CWizardDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_bShown) return;
  m_bShown = true;
  m_geometry.KeepOnScreen();
  if (m_bBatchPending) {
    m_bBatchPending = false;
    // Build once the window is up, then end whatever the build did.
    QTimer::singleShot(0, this, [this] {
      m_bBatchRunning = true;
      OnBuild();
      m_bBatchRunning = false;
      done(0);
    });
  }
}

void CWizardDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (m_geometry.Resized()) {
    FitTypeColumn();
    update();
  }
}

void CWizardDlg::contextMenuEvent(QContextMenuEvent* event) {
  m_menuSystem->exec(event->globalPos());
}

void CWizardDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CWizardDlg::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  QStringList paths;
  for (const QUrl& url : urls) paths << url.toLocalFile();
  event->acceptProposedAction();
  OnDropFiles(paths);
}

void CWizardDlg::OnDropFiles(const QStringList& paths) {
  // Only the first item counts.
  if (paths.isEmpty() || paths.first().isEmpty()) return;
  const QString& path = paths.first();
  CCanonicalPath candidate;
  candidate.ResetToRoot();
  candidate.Combine(std::string_view(ToUtf8(path)));
  // A dropped file stands for its folder.
  if (!IsExistingFolder(candidate.Utf8())) candidate.RemoveLastComponent(false);
  if (!IsExistingFolder(candidate.Utf8())) return;
  candidate.AddTrailingSeparator();
  m_cmbFolder->setCurrentIndex(-1);
  m_cmbFolder->setEditText(QString::fromStdU16String(candidate.Text()));
  LoadSourceFolder(candidate);
}

void CWizardDlg::mouseMoveEvent(QMouseEvent* event) {
  m_btnBuild->UpdateHotState();
  QDialog::mouseMoveEvent(event);
}

void CWizardDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    if (m_stcBanner) LoadPictures();
    if (m_lstFiles && event->type() == QEvent::PaletteChange) ApplyIndicatorContrast();
    if (m_btnBuild) m_btnBuild->SetupAppearance();
  }
  if (event->type() == QEvent::FontChange && m_cmbFilter) SizeFilterList();
}

bool CWizardDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_cmbFolder->lineEdit()) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Enter on a typed folder loads it instead of building the old one.
      if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ConfirmTypedFolder()) return true;
    } else if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // Leaving the box loads it too; a popup or another window does not.
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) ConfirmTypedFolder();
    }
  }
  // A button's access key clicks it 100 ms later, after a pressed look;
  // keys typed meanwhile would reach the output box before the switch
  // empties it. The kind radios click at once instead.
  if ((watched == m_radApplication || watched == m_radLibrary) && event->type() == QEvent::Shortcut &&
      !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
    auto* radio = static_cast<QRadioButton*>(watched);
    if (radio->isEnabled()) {
      radio->setFocus(Qt::ShortcutFocusReason);
      radio->click();
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qorv::ui
