/*
 * Loads the program's bitmap and icon resources and recolours palette-indexed pictures. Light grey
 * (kLightGrey) becomes the button face or transparency, and dark pictures are lightened on a dark
 * window. CBuildBtn shows the build picture as an ordinary icon under the "windows" style. Under
 * any other style it paints the picture itself, centred over a bevel whose look follows the
 * pressed, hover and focus state. SetupAppearance chooses between the two modes and reloads the
 * picture to match.
 */
#include "ui/common/build_btn.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

// The pictures are compiled into this static library; its resources must
// be registered by hand (outside any namespace).
static void RegisterPictures() {
  // The static initialiser runs Q_INIT_RESOURCE only on the first call.
  static const bool done = [] {
    Q_INIT_RESOURCE(qorv);
    return true;
  }();
  (void)done;
}

namespace qorv::ui {

QImage LoadBitmapResource(int id, qreal devicePixelRatio) {
  RegisterPictures();
  // On high-density screens an "@2x" file is preferred and marked as ratio 2, so it draws at its
  // 1x size; if no such file exists, the 1x file is used.
  if (devicePixelRatio > 1) {
    QImage sharp(QStringLiteral(":/qorv/%1@2x.bmp").arg(id));
    if (!sharp.isNull()) {
      sharp.setDevicePixelRatio(2);
      return sharp;
    }
  }
  return QImage(QStringLiteral(":/qorv/%1.bmp").arg(id));
}

qreal PictureRatio() { return qApp ? qApp->devicePixelRatio() : 1.0; }

QImage ForWindowColour(QImage image, const QColor& window) {
  // On a dark window, each palette colour except light grey keeps its hue and saturation and gets
  // a lightness of 255 minus its own, but at least 160: black becomes 255, and lightness 100
  // becomes 160.
  if (window.lightness() >= 128 || image.format() != QImage::Format_Indexed8) return image;
  QList<QRgb> palette = image.colorTable();
  for (QRgb& entry : palette) {
    if (entry == kLightGrey) continue;
    const QColor c = QColor::fromRgb(entry);
    entry = QColor::fromHsl(c.hslHue(), c.hslSaturation(), std::max(160, 255 - c.lightness())).rgb();
  }
  image.setColorTable(palette);
  return image;
}

QIcon ProgramIcon() {
  RegisterPictures();
  // Both sizes; the window system takes the one its screen needs.
  QIcon icon(QStringLiteral(":/qorv/%1.png").arg(kIconProgram));
  icon.addFile(QStringLiteral(":/qorv/%1@2x.png").arg(kIconProgram));
  return icon;
}

QImage LoadMappedImage(int id, const QColor& face) {
  QImage image = LoadBitmapResource(id);
  if (image.isNull() || image.format() != QImage::Format_Indexed8) return image;
  QList<QRgb> palette = image.colorTable();
  for (QRgb& entry : palette) {
    // Only exact 192,192,192 entries take the face colour.
    if (qRed(entry) == 192 && qGreen(entry) == 192 && qBlue(entry) == 192) entry = face.rgb();
  }
  image.setColorTable(palette);
  return image;
}

QPixmap LoadMappedBitmap(int id, QPalette::ColorRole face, QPalette::ColorRole ink) {
  const QPalette pal = QApplication::palette();
  const QColor window = pal.color(QPalette::Window);
  // The dark variant first: its light grey is still there to be mapped.
  QImage image = ForWindowColour(LoadBitmapResource(id, PictureRatio()), window);
  if (image.isNull()) return QPixmap();
  if (image.format() == QImage::Format_Indexed8) {
    // A palette's ink may itself be dark (Qt's default link blue); then the
    // dark variant stays.
    const bool useInk = ink != QPalette::NoRole && window.lightness() < 128 && pal.color(ink).lightness() >= 128;
    QList<QRgb> table = image.colorTable();
    for (QRgb& entry : table) {
      if (entry == kLightGrey)
        entry = pal.color(face).rgb();
      else if (useInk)
        entry = pal.color(ink).rgb();
    }
    image.setColorTable(table);
  }
  return QPixmap::fromImage(image);
}

QPixmap LoadTransparentBitmap(int id) {
  const QImage image = ForWindowColour(LoadBitmapResource(id, PictureRatio()), QApplication::palette().color(QPalette::Window));
  if (image.isNull()) return QPixmap();
  QPixmap pixmap = QPixmap::fromImage(image);
  // Pixels in kLightGrey become transparent through the mask.
  pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(kLightGrey, Qt::MaskInColor)));
  return pixmap;
}

CBuildBtn::CBuildBtn(QWidget* parent) : QPushButton(parent) {
  m_bitmap = LoadMappedBitmap(kBitmapBuild);
  // deviceIndependentSize divides by the ratio, so a 2x picture still measures its 1x size for
  // centring.
  m_sizeBitmap = m_bitmap.deviceIndependentSize().toSize();
  setMouseTracking(true);
}

bool CBuildBtn::IsAppThemed(const QStyle* style) {
  // Any style not named "windows" counts as themed; a null style counts as not themed.
  return style && style->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0;
}

void CBuildBtn::SetupAppearance() {
  m_bitmap = QPixmap();
  m_bThemed = IsAppThemed(style());
  if (m_bThemed) {
    // The picture keeps its light grey, which is drawn transparent.
    m_bitmap = LoadTransparentBitmap(kBitmapBuild);
    // Clearing the icon stops the base class from drawing it too, since paintEvent draws m_bitmap
    // itself.
    setIcon(QIcon());
    UpdateHotState();
  } else {
    m_bitmap = LoadMappedBitmap(kBitmapBuild);
    setIcon(QIcon(m_bitmap));
    setIconSize(m_bitmap.deviceIndependentSize().toSize());
  }
  // If loading fails, the previous size stays.
  if (!m_bitmap.isNull()) m_sizeBitmap = m_bitmap.deviceIndependentSize().toSize();
  update();
}

void CBuildBtn::UpdateHotState() {
  // Hover is worked out from the global cursor position, so it can be refreshed from
  // SetupAppearance as well as from mouse moves.
  const bool hot = rect().contains(mapFromGlobal(QCursor::pos()));
  if (hot != m_bHot) {
    m_bHot = hot;
    update();
  }
}

CBuildBtn::Look CBuildBtn::CurrentLook() const {
  // Pressed beats hover, and hover beats focus.
  if (isDown()) return Look::Pressed;
  if (m_bHot) return Look::Hot;
  if (hasFocus()) return Look::Default;
  return Look::Normal;
}

void CBuildBtn::mouseMoveEvent(QMouseEvent* event) {
  UpdateHotState();
  QPushButton::mouseMoveEvent(event);
}

void CBuildBtn::paintEvent(QPaintEvent* event) {
  if (!m_bThemed) {
    QPushButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));

  QStyleOptionButton opt;
  initStyleOption(&opt);
  // Text and icon are removed so the style draws only the bevel.
  opt.text.clear();
  opt.icon = QIcon();
  // The base flags are cleared so that only CurrentLook's choice shows; for example, a focused
  // button under the cursor draws as hover, not as default.
  opt.state &= ~(QStyle::State_Sunken | QStyle::State_MouseOver | QStyle::State_HasFocus);
  opt.features &= ~QStyleOptionButton::DefaultButton;
  opt.state |= QStyle::State_Raised;
  switch (CurrentLook()) {
    case Look::Pressed:
      opt.state |= QStyle::State_Sunken;
      opt.state &= ~QStyle::State_Raised;
      break;
    case Look::Hot: opt.state |= QStyle::State_MouseOver; break;
    case Look::Default: opt.features |= QStyleOptionButton::DefaultButton; break;
    case Look::Normal: break;
  }
  style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &painter, this);

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // The focus frame is inset 3 pixels on each side.
    focus.rect = rect().adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
  if (!m_bitmap.isNull()) {
    const QRect r = rect();
    // Centred by the 1x size: a width of 80 and a 16-wide picture give x = left + 32.
    const int x = r.left() + (r.width() - m_sizeBitmap.width()) / 2;
    const int y = r.top() + (r.height() - m_sizeBitmap.height()) / 2;
    painter.drawPixmap(x, y, m_bitmap);
  }
}

}  // namespace qorv::ui
