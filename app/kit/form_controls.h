#pragma once
// Input controls of the settings screens: text field, number row with steppers, switch,
// the three-tab bar and the light/dark choice. Values stay with the caller.

#include <QObject>
#include <array>

#include "kit/qb_control.h"

class QLineEdit;

// Gives a kit line edit the look's text, hint and selection colours.
void qbStyleLineEdit(QLineEdit* edit, const QBTheme& theme);
// A line edit that draws its caret as a bar of `caretWidth` px in the look's `accentStrong`.
QLineEdit* qbCaretLineEdit(QWidget* parent, qreal caretWidth);

// The caller's text with its caret position; fields show it and write edits back.
class QBTextController : public QObject {
  Q_OBJECT
 public:
  explicit QBTextController(QString text = {}, QObject* parent = nullptr) : QObject(parent), _text(std::move(text)) {}
  QString text() const { return _text; }
  int cursorPosition() const { return _cursor; }
  void setText(const QString& text) { setValue(text, static_cast<int>(text.size())); }
  void setValue(const QString& text, int cursor);

 Q_SIGNALS:
  void changed();

 private:
  QString _text;
  int _cursor = 0;
};

// Keyboard focus that a caller can share between a field and itself.
class QBFocusNode : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool hasFocus() const { return _focus; }
  void requestFocus();
  void unfocus();
  // The widget that takes focus for this node.
  void attach(QWidget* w) { _target = w; }
  void setHasFocus(bool on);

 Q_SIGNALS:
  void focusChanged(bool hasFocus);

 private:
  bool _focus = false;
  QPointer<QWidget> _target;
};

enum class CustomizeTab { timer, focusGuard, media };

class QuorbiTextField : public QBControl {
 public:
  struct Params {
    QString hint;
    bool numeric = false;                               // keyboard type
    std::function<void(const QString&)> onSubmitted;
    Qt::Alignment textAlign = Qt::AlignLeft;
    QBFocusNode* focusNode = nullptr;                   // null: the field owns one
  };
  QuorbiTextField(QBTextController* controller, Params params, QWidget* parent = nullptr);
  ~QuorbiTextField() override;

  void setFocusNode(QBFocusNode* node);
  QBFocusNode* focusNode() const { return _node; }
  bool ownsFocusNode() const { return _owned != nullptr; }
  bool focused() const { return _focused; }
  QLineEdit* lineEdit() const { return _edit; }
  QSize sizeHint() const override { return {200, 40}; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 5; }
  bool interactive() const override { return false; }
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _listen(QBFocusNode* node);
  void _unlisten();
  void _syncFromController();
  QPointer<QBTextController> _controller;
  Params _params;
  QLineEdit* _edit;
  QBFocusNode* _node = nullptr;
  std::unique_ptr<QBFocusNode> _owned;
  QMetaObject::Connection _nodeConnection;
  bool _focused = false;
  QBAnimated<qreal> _focus{0};
};

// Paints a field box (fill, outline, focus ring or inner shadow) for text and number fields.
void qbPaintFieldBox(QPainter& p, const QRectF& box, const QBTheme& t, qreal focus);

class StepperHoverArrow : public QBControl {
 public:
  StepperHoverArrow(QString icon, std::function<void()> onTap, QWidget* parent = nullptr);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onStateChanged() override;

 private:
  QString _icon;
  QBAnimated<qreal> _hover{0};
};

class NumberRow : public QBControl {
 public:
  NumberRow(QString label, std::optional<QString> sublabel, QBTextController* controller, QString unit, qint64 minimum,
            QWidget* parent = nullptr);
  ~NumberRow() override;
  // The text after one step of `d` from `text` (never below `minimum`).
  static QString stepped(const QString& text, int d, qint64 minimum);
  void step(int d);
  QSize sizeHint() const override;
  bool focused() const { return _focused; }
  QLineEdit* lineEdit() const { return _edit; }
  StepperHoverArrow* upArrow() const { return _up; }
  StepperHoverArrow* downArrow() const { return _down; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 5; }
  bool interactive() const override { return false; }
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  QRectF _stepperBox() const;
  QString _label;
  std::optional<QString> _sublabel;
  QPointer<QBTextController> _controller;
  QString _unit;
  qint64 _minimum;
  QLineEdit* _edit;
  StepperHoverArrow *_up, *_down;
  QBFocusNode* _node;
  bool _focused = false;
  QBAnimated<qreal> _focus{0};
};

// An on/off switch, drawn in one of the theme's switch looks.
class QBToggle : public QBControl {
 public:
  // The "on" colour of a look, taken when the switch draws; none (or no function): the look's.
  using ColorOf = std::function<std::optional<QColor>(const QBTheme&)>;
  using Look = QBSwitchLook QBSwitchLooks::*;
  QBToggle(bool value, std::function<void(bool)> onChanged, ColorOf color = {}, QWidget* parent = nullptr,
           Look look = &QBSwitchLooks::setting);
  void setValue(bool value);
  bool value() const { return _value; }
  qreal knobPosition() const { return _position.value(); }  // 0 (off) .. 1 (on)
  QSize sizeHint() const override { return _look().size.toSize(); }

  static QColor trackColor(const QBSwitchLook& look, bool value, std::optional<QColor> color);
  static QRectF knobRect(const QBSwitchLook& look, qreal position);
  // The colour of the settings' switches.
  static std::optional<QColor> settingColor(const QBTheme& t) { return t.controls.settingSwitchOn; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return _look().reach; }

 private:
  const QBSwitchLook& _look() const { return drawTheme().switches.*_lookOf; }
  bool _value;
  std::function<void(bool)> _onChanged;
  ColorOf _color;
  Look _lookOf;
  QBAnimated<qreal> _position;
};

class SlidingTab : public QBControl {
 public:
  SlidingTab(QString label, QString icon, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
  void setSelected(bool selected);
  static QColor contentColor(const QBTheme& t, bool selected, bool hovered);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onStateChanged() override;

 private:
  QString _label, _icon;
  bool _selected;
  QBAnimated<qreal> _sel, _hov{0};
};

class SegmentedTabBar : public QBControl {
 public:
  SegmentedTabBar(CustomizeTab selected, std::function<void(CustomizeTab)> onChanged, QWidget* parent = nullptr);
  // Three tabs of other labels (an empty icon: the label alone), reported by index.
  SegmentedTabBar(const std::array<QString, 3>& labels, int selected, std::function<void(int)> onChanged,
                  QWidget* parent = nullptr);
  void setSelected(CustomizeTab tab) { setSelectedIndex(static_cast<int>(tab)); }
  void setSelectedIndex(int index);
  QSize sizeHint() const override { return {312, 44}; }
  // The thumb in bar coordinates for a bar `width` wide, at a (possibly fractional) index.
  static QRectF thumbRect(qreal width, qreal index);
  SlidingTab* tab(int index) const { return _tabs[index]; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }
  void resizeEvent(QResizeEvent*) override;

 private:
  void _makeTabs(const std::array<std::pair<QString, QString>, 3>& tabs);
  int _selected;
  std::function<void(int)> _onChanged;
  SlidingTab* _tabs[3];
  QBAnimated<qreal> _thumb;
};

class LightDarkSegmented : public QBControl {
 public:
  LightDarkSegmented(QString value, std::function<void(QString)> onChanged, QWidget* parent = nullptr);
  void setValue(const QString& value);
  QSize sizeHint() const override { return {134, 34}; }
  static QColor selectedTextColor(const QBTheme& t) { return t.controls.onSelected; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 20; }
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QPointF _releaseAt;
  QString _value;
  std::function<void(QString)> _onChanged;
  QBAnimated<qreal> _thumb;  // 0 light, 1 dark
};
