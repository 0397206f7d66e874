#pragma once
// Pieces the home overlays are built from: the styles of their texts, and the backdrop of a
// full-window overlay, which also drags the window.

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "kit/card.h"
#include "kit/qb_text_view.h"
#include "screens/home/overlay_style.h"

class QBoxLayout;
class QScrollArea;

// The text styles the overlays' texts are drawn in.
namespace overlay_role {
inline QBTextStyle eyebrow(const QBTheme& t) { return t.textStyles.eyebrow; }
inline QBTextStyle title(const QBTheme& t) { return t.textStyles.title; }
inline QBTextStyle caption(const QBTheme& t) { return t.textStyles.caption; }
inline QBTextStyle body(const QBTheme& t) { return t.textStyles.body; }
inline QBTextStyle bodyStrong(const QBTheme& t) { return t.textStyles.bodyStrong; }
inline QBTextStyle heading(const QBTheme& t) { return t.textStyles.heading; }
}  // namespace overlay_role

// The eyebrow line over the title of a panel or dialog.
QWidget* overlayHeading(const QString& eyebrow, const QString& title, QWidget* parent = nullptr);

// The content of a modal dialog: a column of parts whose height follows the width (the modal
// host sizes its panel by it).
class DialogContent : public QWidget {
 public:
  explicit DialogContent(QWidget* parent = nullptr);
  QBoxLayout* column() const { return _column; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 private:
  QBoxLayout* _column;
};

// A 1 px line in the look's border colour, across its width.
QWidget* overlayRule(QWidget* parent = nullptr);

// Children laid out in rows that wrap at the width, `spacing` apart both ways.
class FlowBox : public QWidget {
 public:
  explicit FlowBox(int spacing = 6, QWidget* parent = nullptr);
  // Replaces the children (the old ones are deleted).
  void setItems(const QList<QWidget*>& items);
  const QList<QWidget*>& items() const { return _items; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;

 private:
  int _layout(int width, bool place) const;
  int _spacing;
  QList<QWidget*> _items;
};

// A widget holding `children` in a row (or column) `spacing` apart.
QWidget* overlayRow(std::initializer_list<QWidget*> children, int spacing = 8, QWidget* parent = nullptr);
QBoxLayout* overlayColumnLayout(QWidget* owner, int spacing, QMargins margins = {});

// The screen behind a full-window overlay, taken once (and again after a resize or a change of
// look), blurred and tinted; it paints opaquely from that picture. A pan that starts on it, or
// on a panel it watches, drags the window.
class OverlayBackdrop : public QWidget {
 public:
  OverlayBackdrop(QWidget* screen, QWidget* parent = nullptr);
  std::function<void()> onDrag;
  void watchDrags(QWidget* panel);
  // Takes the picture of the screen again (the screen's own modal layer left out).
  void capture();
  quint64 paints() const { return _paints; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool _pointer(QEvent* event);
  QPointer<QWidget> _screen;
  QPixmap _picture;
  std::optional<QPoint> _pressAt;
  bool _dragging = false;
  bool _capturing = false;
  quint64 _paints = 0;
};

// A full-window overlay: its backdrop, and panels side by side centred with a 24 px margin
// inside a scroll view, so a low window scrolls them.
class FullOverlay : public OverlayBackdrop {
 public:
  // `sizes` gives the panels' sizes for a window size.
  FullOverlay(QWidget* screen, std::function<QList<QSize>(QSize)> sizes, int gap, QWidget* parent = nullptr);
  void setPanels(const QList<QWidget*>& panels);
  QScrollArea* scrollArea() const { return _scroll; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void _place();
  std::function<QList<QSize>(QSize)> _sizes;
  int _gap;
  QScrollArea* _scroll;
  QWidget* _content;
  QList<QWidget*> _panels;
};

// A scroll area that draws nothing of its own and shows the look's slim scroll bars.
QScrollArea* overlayScrollArea(QWidget* content, QWidget* parent = nullptr);

class QBModalCloseButton;

// The body of a panel with the round close button inside its top right corner.
class ClosablePanelBody : public QWidget {
 public:
  ClosablePanelBody(const QString& tip, std::function<void()> close);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QBModalCloseButton* _close;
};
