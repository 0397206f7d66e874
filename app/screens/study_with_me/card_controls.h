#pragma once
// The small controls the friends manager's profile cards are made of: a round icon button and a
// caption-style text button; and where a card reports an outcome.

#include <QWidget>
#include <functional>

#include "kit/qb_animation.h"
#include "kit/qb_control.h"
#include "kit/qb_text_view.h"

// Where a card puts the outcome of an action: the error line, or the info line.
struct SwmMessages {
  std::function<void(const QString&)> error;
  std::function<void(const QString&)> info;
};

// The eyebrow and title styles of the look, over the study-with-me panels' headings.
inline QBTextStyle swmEyebrow(const QBTheme& t) { return t.textStyles.eyebrow; }
inline QBTextStyle swmTitle(const QBTheme& t) { return t.textStyles.title; }

// A text of the study-with-me screens: named after its text for assistive technology.
QBTextView* swmText(QString text, QBStyleOf style, QBTextOptions options = {}, QWidget* parent = nullptr);

// A small round icon button with a tooltip; disabled while it has no action.
class CardIconButton : public QBControl {
 public:
  CardIconButton(QString icon, QString tooltip, QBColorOf color, std::function<void()> action,
                 QWidget* parent = nullptr);
  void setIcon(const QString& icon, const QString& tooltip);
  void setAction(std::function<void()> action);
  QString icon() const { return _icon; }
  QSize sizeHint() const override { return {28, 28}; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onStateChanged() override;

 private:
  QString _icon;
  QBColorOf _color;
  QBAnimated<qreal> _hover{0};
  QBAnimated<qreal> _swap{1};  // icon change: fades and grows back in
};

// A caption-style text button with an optional leading icon.
class SwmTextButton : public QBControl {
 public:
  SwmTextButton(QString icon, QString label, std::function<void()> onTap, QWidget* parent);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;

 private:
  static QBTextStyle _style(const QBTheme& t);
  QString _icon, _label;
};
