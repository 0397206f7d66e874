#pragma once
// The colours and controls the home screen draws with.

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
QFont homeFont(const QString& family, qreal pixelSize, int weight, qreal letterSpacing = 0);

inline constexpr quint32 kAccentColor = 0xFFF4D26B;
inline constexpr quint32 kDangerColor = 0xFFC25A4A;
inline constexpr quint32 kSecondaryColor = 0xDFFFFFFF;
