// The Build button: a picture instead of a text. With a themed style it
// draws the style's push-button panel (normal, hot, pressed, default) and the
// picture on top with its light grey transparent; with the classic style it
// is a plain push button showing the picture recoloured to the button face.
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace qorv::ui {

// Picture numbers of the program's bitmaps and icon.
inline constexpr int kBitmapLink = 138;
inline constexpr int kBitmapBuild = 141;
inline constexpr int kBitmapBanner = 145;
inline constexpr int kBitmapLogo = 146;
inline constexpr int kIconProgram = 128;

// The light grey that the 8-bit pictures are drawn on.
inline constexpr QRgb kLightGrey = 0xFFC0C0C0u;

// A bitmap resource unchanged (null when missing). Above a device pixel
// ratio of 1 the "@2x" picture is taken when there is one, with its ratio
// set, so it shows at the same logical size.
QImage LoadBitmapResource(int id, qreal devicePixelRatio = 1);
// The device pixel ratio of the screens the wizard shows on.
qreal PictureRatio();
// On a dark window the pictures' colours other than the light grey get
// their lightness turned over (kept light enough to read): dark text
// becomes light. On a light window the image is returned unchanged.
QImage ForWindowColour(QImage image, const QColor& window);
// The program icon.
QIcon ProgramIcon();
// A bitmap resource with every light-grey palette entry replaced by face.
// Pictures without a palette are returned unchanged.
QImage LoadMappedImage(int id, const QColor& face);
// LoadMappedImage with the current button face, for the current window
// colour and screen; a null pixmap when the resource is missing.
// face: the palette colour that stands for the light grey. ink: on a dark
// window, the palette colour every other colour becomes (the link's text);
// NoRole keeps the dark variant of ForWindowColour.
QPixmap LoadMappedBitmap(int id, QPalette::ColorRole face = QPalette::Button, QPalette::ColorRole ink = QPalette::NoRole);
// The picture with its light grey transparent, for the current window
// colour and screen.
QPixmap LoadTransparentBitmap(int id);

class CBuildBtn : public QPushButton {
  Q_OBJECT
 public:
  enum class Look { Normal, Hot, Pressed, Default };

  explicit CBuildBtn(QWidget* parent = nullptr);

  // Chooses between the themed (self-drawn) and the plain bitmap button and
  // loads the picture for it. Called at start and on every palette change.
  void SetupAppearance();
  // Hot = the cursor lies over the button. Repaints when that changed.
  void UpdateHotState();

  bool IsThemed() const { return m_bThemed; }
  bool IsHot() const { return m_bHot; }
  QSize BitmapSize() const { return m_sizeBitmap; }
  // The panel state the next drawing uses.
  Look CurrentLook() const;
  // Whether the current style counts as themed: every style but the classic
  // "Windows" one.
  static bool IsAppThemed(const QStyle* style);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPixmap m_bitmap;
  QSize m_sizeBitmap;
  bool m_bHot = false;
  bool m_bThemed = false;
};

}  // namespace qorv::ui
