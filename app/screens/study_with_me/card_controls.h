#pragma once
// The small controls the friends manager's profile cards are made of: a text in a kit style,
// a round icon button and a caption-style text button; and where a card reports an outcome.

#include <QWidget>
#include <functional>

#include "kit/qb_animation.h"
#include "kit/qb_control.h"

// Where a card puts the outcome of an action: the error line, or the info line.
struct SwmMessages {
  std::function<void(const QString&)> error;
  std::function<void(const QString&)> info;
};

// The eyebrow and title styles of the look, over the study-with-me panels' headings.
inline QBTextStyle swmEyebrow(const QBTheme& t) { return t.textStyles.eyebrow; }
inline QBTextStyle swmTitle(const QBTheme& t) { return t.textStyles.title; }

// One line (or wrapped lines) of text in a style of the look it is drawn in; shows outside text
// as plain text.
class SwmText : public QWidget {
 public:
  SwmText(QString text, QBStyleOf style, bool wrap = false, QWidget* parent = nullptr,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
  void setText(const QString& text);
  QString text() const { return _text; }
  void setStyle(QBStyleOf style);
  void setItalic(bool italic);
  bool hasHeightForWidth() const override { return _wrap; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QBTextStyle _shownStyle() const;
  QString _text;
  QBStyleOf _style;
  bool _wrap;
  bool _italic = false;
  Qt::Alignment _align;
};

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
