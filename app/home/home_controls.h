#pragma once
// The colours and controls the home screen draws with.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

#include "theme/qb_theme.h"

// The colour roles of one look.
struct HomeLook {
  QString name = QStringLiteral("linenLight");
  QColor accent, background, surface, border, ink, inkSoft, inkFaint, success, warning, danger;

  bool isDark() const { return name == QLatin1String("linenDark"); }
  bool isQuorbi() const { return name == QLatin1String("quorbi"); }
  qreal outline() const { return isQuorbi() ? 2.0 : 1.0; }

  static HomeLook forName(const QString& name);
  static HomeLook fromTheme(const QBTheme& theme);
  // The kit's look of that name.
  static QBTheme themeFor(const QString& name);
};

// Fonts of the text styles: Quicksand for display and clock, Nunito for the rest.
QFont homeFont(const QString& family, qreal pixelSize, int weight, qreal letterSpacing = 0, bool tabular = false);

inline constexpr quint32 kAccentColor = 0xFFF4D26B;
inline constexpr quint32 kDangerColor = 0xFFC25A4A;
inline constexpr quint32 kSecondaryColor = 0xDFFFFFFF;

// A push button of the home screen: a label button, an icon button (tooltip only) or a
// window-control button. Its kind comes from the exact colour: the accent gives the primary
// button, the danger colour the danger button, anything else the secondary one.
class HomeButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Shape { label, icon, windowControl };

  HomeButton(Shape shape, QColor color, QString icon, QString text, std::function<void()> onPressed,
             QWidget* parent = nullptr);

  void setLook(const HomeLook& look);
  void setColor(QColor color);
  QColor color() const { return _color; }
  // Fades with the screen's dimming; nearly invisible buttons take no pointer events.
  void setFade(qreal opacity);
  void setCloseKind(bool close) { _closeKind = close; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void _paintIcon(QPainter& p, const QRectF& box, const QColor& ink) const;

  Shape _shape;
  QColor _color;
  QString _icon;
  HomeLook _look;
  qreal _fade = 1;
  bool _hovered = false;
  bool _closeKind = false;
};
