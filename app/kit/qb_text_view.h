#pragma once
// A text as a widget: drawn in a style of the look it sits in (taken when it paints, so a change
// of look shows) and laid out by its options. Outside text is drawn as plain text.

#include <QWidget>

#include "kit/qb_text.h"

class QBTextView : public QWidget {
 public:
  QBTextView(QString text, QBStyleOf style, QBTextOptions options = {}, QWidget* parent = nullptr);

  // Repaints only when the text changed.
  void setText(const QString& text);
  QString text() const { return _text; }
  void setStyle(QBStyleOf style);
  void setItalic(bool italic);
  // Names the view after its text for assistive technology, from now on.
  void nameAfterText();
  // Keeps the height of `lines` lines of the style, whatever the text (0: the text's height).
  void reserveLines(int lines);
  quint64 paints() const { return _paints; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return _options.wrap && _reserved == 0; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;

 private:
  QBTextStyle _shownStyle() const;
  void _holdHeight();
  QString _text;
  QBStyleOf _style;
  QBTextOptions _options;
  int _reserved = 0;
  bool _named = false;
  bool _italic = false;
  quint64 _paints = 0;
};
