#pragma once
// A card inside a panel, painted from a card look of the look it sits in; it holds a layout.

#include <QWidget>
#include <optional>

#include "kit/theme/qb_theme.h"

class QBCard : public QWidget {
 public:
  // `look` names one of the looks' card records (&QBCardLooks::panel, …).
  explicit QBCard(QBCardLook QBCardLooks::*look, QWidget* parent = nullptr);
  const QBCardLook& look() const;
  // The rule under a header of `height` (none: no rule).
  void setHeaderRule(std::optional<qreal> height);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QBCardLook QBCardLooks::*_look;
  std::optional<qreal> _rule;
};
