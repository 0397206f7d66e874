#pragma once
// The small views the study-with-me screens share: their push button and text field, a
// friendship's row in the friends manager, and the friend context menu that opens at the
// pointer in the nearest overlay layer.

#include <QPointer>
#include <QWidget>
#include <expected>
#include <functional>
#include <optional>

#include "core/study_with_me/study_with_me_records.h"
#include "kit/buttons.h"
#include "kit/qb_control.h"

class QLineEdit;
class QBTextController;
class SwmScreenService;
class QBAvatar;

// ---- push button

// A primary (warm gradient with a glow) or secondary button of these screens; without an action
// it is disabled, shows the "not allowed" pointer and runs nothing. Drawn in `theme`; the caller
// sizes it.
QuorbiButton* swmButton(const QBTheme& theme, const QString& label, std::function<void()> action, bool primary,
                        QWidget* parent = nullptr);

// ---- text field

struct SwmInputOptions {
  enum class Keyboard { text, email, number };
  qreal fontSize = 14;
  Keyboard keyboard = Keyboard::text;
  Qt::Alignment textAlign = Qt::AlignLeft;
};

// A single-line field in a rounded box, in the look of where it is placed, bound to the caller's
// controller; Enter runs `onSubmit`. The caller gives the height.
class SwmInput : public QWidget {
 public:
  SwmInput(QBTextController* controller, bool enabled, const QString& hint, std::function<void()> onSubmit,
           SwmInputOptions options = {}, QWidget* parent = nullptr);
  ~SwmInput() override;
  QLineEdit* lineEdit() const { return _edit; }
  // While its request runs: the text stays as sent and Enter sends nothing, yet the field keeps
  // the keyboard, which a disabled one would hand on.
  void setBusy(bool busy);
  QSize sizeHint() const override { return {240, 38}; }

 protected:
  bool event(QEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  // Disabled while a request runs, the field loses the keyboard; enabled again, it takes the
  // keyboard back if it had it and nothing else took it meanwhile.
  void changeEvent(QEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _style();
  QPointer<QBTextController> _controller;
  QLineEdit* _edit;
  SwmInputOptions _options;
  bool _refocus = false;
  QPointer<QWidget> _focusAfterDisable;  // where the keyboard went when the field was disabled
  QMetaObject::Connection _focusWatch;
};

// ---- small icon button (the friend row's accept and remove)

class SwmIconButton : public QBControl {
 public:
  SwmIconButton(QString icon, std::function<QColor(const QBTheme&)> color, const QString& tooltip,
                std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 32}; }
  const QString& icon() const { return _icon; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;

 private:
  QString _icon;
  std::function<QColor(const QBTheme&)> _color;
};

// ---- friend row

// One friendship in the friends manager: avatar, name, what the friendship is at, and its
// accept and decline/cancel/remove buttons. The service's answers are not awaited: the list
// follows the friends the service publishes.
class SwmFriendRow : public QWidget {
 public:
  static constexpr int kBoxHeight = 52;
  static constexpr int kGapBelow = 8;

  SwmFriendRow(const FriendEdge& edge, SwmScreenService& service, QWidget* parent = nullptr);

  const FriendEdge& edge() const { return _edge; }
  QString subtitle() const;
  // Accept (incoming requests only), then the cross.
  SwmIconButton* acceptButton() const { return _accept; }
  SwmIconButton* removeButton() const { return _remove; }
  QSize sizeHint() const override { return {360, kBoxHeight + kGapBelow}; }
  QSize minimumSizeHint() const override { return {160, kBoxHeight + kGapBelow}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  // Runs one request of the row's buttons, which stay disabled until it is answered.
  void _ask(const std::function<void(std::function<void(std::expected<void, QString>)>)>& call);
  FriendEdge _edge;
  QBAvatar* _avatar;
  SwmIconButton* _accept = nullptr;
  SwmIconButton* _remove;
};

// ---- context menu

struct SwmMenuItem {
  QString icon;   // an icon font ligature
  QString label;
  std::function<void()> onTap;
};

// Marks `w` as an overlay layer: menus opened from views inside it are placed in it.
void swmSetOverlayLayer(QWidget* w);
// The nearest overlay layer at or above `w`; its window when none is marked.
QWidget* swmOverlayLayer(QWidget* w);

// One row of a menu, 160 x 40.
class SwmMenuButton : public QBControl {
 public:
  SwmMenuButton(SwmMenuItem item, QWidget* parent = nullptr);
  const SwmMenuItem& item() const { return _item; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;

 private:
  SwmMenuItem _item;
};

// The menu's box with its rows.
class SwmMenuChrome : public QWidget {
 public:
  SwmMenuChrome(const QList<SwmMenuItem>& items, std::function<void(const SwmMenuItem&)> onTap, QWidget* parent);
  // The menu's own rectangle (the widget also holds the quorbi look's hard shadow).
  QRect menuRect() const;
  const QList<SwmMenuButton*>& buttons() const { return _buttons; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QList<SwmMenuButton*> _buttons;
};

// An open menu: its box in the overlay layer, above everything there, until an item is clicked
// or the pointer is pressed anywhere outside it (that press still reaches what lies beneath).
class SwmContextMenu : public QObject {
 public:
  // Opens at the pointer (global coordinates), pulled 8 px inside the layer of `from`; nothing
  // opens (null) while that layer has no size. `closed` runs once when the menu closes.
  static SwmContextMenu* open(QWidget* from, QPoint globalPos, QList<SwmMenuItem> items,
                              std::function<void()> closed = {});

  ~SwmContextMenu() override;
  void close();
  bool isOpen() const { return _open; }
  SwmMenuChrome* chrome() const { return _chrome; }
  // Where the menu sits in its layer.
  QRect geometry() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SwmContextMenu(QWidget* layer, QPoint topLeft, const QList<SwmMenuItem>& items, std::function<void()> closed);
  QPointer<QWidget> _layer;
  QPointer<SwmMenuChrome> _chrome;
  std::function<void()> _closed;
  bool _open = true;
};

// Wraps a view of one friendship: a secondary press on it opens the friend menu ("View stats")
// when the friendship is accepted; every pointer event still reaches the view. The open menu
// belongs to its layer and may outlive the wrapper: guard what `onViewStats` touches.
class SwmFriendContextMenu : public QWidget {
 public:
  SwmFriendContextMenu(const FriendEdge& edge, std::function<void()> onViewStats, QWidget* child,
                       QWidget* parent = nullptr);
  QWidget* child() const { return _child; }
  // The menu this wrapper opened, while it is open.
  SwmContextMenu* openMenu() const { return _menu; }
  // Opens the menu at `globalPos`; none for a pending friendship or a layer without size.
  SwmContextMenu* openAt(QPoint globalPos);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FriendEdge _edge;
  std::function<void()> _onViewStats;
  QWidget* _child;
  QPointer<SwmContextMenu> _menu;
};
