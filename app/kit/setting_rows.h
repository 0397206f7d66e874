/*
 * Declares the painted building blocks of the settings screens. There is a titled card around one
 * child widget, a labelled path row with a text field and two small buttons, and a
 * title-and-subtitle row with a trailing widget. The rest are chips: one with a remove button, a
 * dashed add chip, and a selectable chip with a check. The three rows report themselves as not
 * interactive, and two of them also override sizeHint and resizeEvent. The chips keep animated
 * hover values updated from onStateChanged. DashedRRectPainter is a plain value that the add chip
 * hands out through dashPainter().
 */
#pragma once
// Building blocks of the settings tabs and the allowed-words editors: card, file row,
// appearance row, word chips, the dashed "Add" chip and the field-of-study chip.

#include "kit/qb_control.h"

class QuorbiTextField;
class QBTextController;
class SmallPanelButton;

class SettingCard : public QBControl {
 public:
  SettingCard(QString title, QWidget* child, QWidget* parent = nullptr);
  // The card background is the theme surface at cardFillOpacity. fillSettingRows sets that to 1.0
  // in the quorbi look, which makes the card opaque, and 0.56 in the others.
  static QColor fill(const QBTheme& t) { return qbWithOpacity(t.surface, t.settingRows.cardFillOpacity); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  // Reports the card as not interactive to QBControl; only its child widget is meant to respond.
  bool interactive() const override { return false; }

 private:
  QString _title;
};

class FileRow : public QBControl {
 public:
  FileRow(QString label, QBTextController* controller, std::function<void()> onBrowse, std::function<void()> onDefault,
          std::optional<QString> subtext = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QuorbiTextField* field() const { return _field; }
  SmallPanelButton* browseButton() const { return _browse; }
  SmallPanelButton* defaultButton() const { return _default; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }
  void resizeEvent(QResizeEvent*) override;

 private:
  qreal _headerHeight() const;
  QString _label;
  // With no subtext, the row has only the label above the field.
  std::optional<QString> _subtext;
  QuorbiTextField* _field;
  SmallPanelButton *_browse, *_default;
};

class AppearanceRow : public QBControl {
 public:
  AppearanceRow(QString title, QString subtitle, QWidget* trailing, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }
  void resizeEvent(QResizeEvent*) override;

 private:
  QString _title, _subtitle;
  QWidget* _trailing;
};

// The dashed outline of a fully rounded box: dashes of 4, gaps of 3 along each contour.
struct DashedRRectPainter {
  QColor color;
  qreal radius = 999;
  qreal strokeWidth = 1;
  static constexpr qreal kDash = 4, kGap = 3;

  // (start, end) distances of the dashes along a contour of `length`.
  static QList<std::pair<qreal, qreal>> dashSegments(qreal length);
  void paint(QPainter& p, const QRectF& box) const;
  // Only colour and stroke width are compared, so a new radius alone does not count as a reason to
  // repaint.
  bool shouldRepaint(const DashedRRectPainter& old) const {
    return color != old.color || strokeWidth != old.strokeWidth;
  }
};

class QBChip : public QBControl {
 public:
  QBChip(QString label, std::function<void()> onRemove, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QRectF removeButtonRect() const;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 2; }
  // Only points inside removeButtonRect() count as hits, so the label part of the chip lies
  // outside the hit area.
  bool hitArea(const QPointF& at) const override { return removeButtonRect().contains(at); }
  void onStateChanged() override;

 private:
  QBTextStyle _labelStyle() const;
  QString _label;
  // Starts at 0, unhovered, and moves toward the state set in onStateChanged.
  QBAnimated<qreal> _hover{0};
};

class QBChipAdd : public QBControl {
 public:
  explicit QBChipAdd(std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  DashedRRectPainter dashPainter() const;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
};

class SmartContextFieldChip : public QBControl {
 public:
  SmartContextFieldChip(QString label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
  // Changes the selection after construction; the check's opacity is an animated value, read
  // through checkOpacity().
  void setSelected(bool selected);
  QSize sizeHint() const override;
  qreal checkOpacity() const { return _check.value(); }
  struct Colors {
    QColor fill, outline, content;
  };
  // Static, so tests and painting get the same fill, outline and content colours for each
  // selected/hovered combination.
  static Colors colors(const QBTheme& t, bool selected, bool hovered);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 2; }
  void onStateChanged() override;

 private:
  QBTextStyle _labelStyle(const QBTheme& t) const;
  QString _label;
  bool _selected;
  // _check is given no initial value here, while _hover starts at 0.
  QBAnimated<qreal> _check, _hover{0};
};
