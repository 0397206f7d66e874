#pragma once
// The friends manager's cards of the user's own profile: avatar, name and presence; status text;
// statistics privacy; share code; and the add-friend field. Each card draws the profile it is
// given, calls one operation of the service and reports the outcome as one line of text through
// the caller's callbacks. None keeps profile data: the service publishes the changed profile and
// the caller hands it back with setProfile.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/study_with_me/screen_service.h"
#include "core/study_with_me/study_with_me_records.h"
#include "kit/qb_animation.h"
#include "kit/qb_control.h"

class QBTextController;
class QBToggle;
class QScrollArea;
class SwmButton;
class SwmInput;

// Where a card puts the outcome of an action: the error line, or the info line.
struct SwmMessages {
  std::function<void(const QString&)> error;
  std::function<void(const QString&)> info;
};

// One line (or wrapped lines) of text in a kit style; shows outside text as plain text.
class SwmText : public QWidget {
 public:
  SwmText(QString text, QBTextStyle style, bool wrap = false, QWidget* parent = nullptr,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
  void setText(const QString& text);
  QString text() const { return _text; }
  void setStyle(const QBTextStyle& style);
  void setItalic(bool italic);
  bool hasHeightForWidth() const override { return _wrap; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _text;
  QBTextStyle _style;
  bool _wrap;
  bool _italic = false;
  Qt::Alignment _align;
};

// A small round icon button with a tooltip; disabled while it has no action.
class CardIconButton : public QBControl {
 public:
  CardIconButton(QString icon, QString tooltip, QColor color, std::function<void()> action, QWidget* parent = nullptr);
  void setIcon(const QString& icon, const QString& tooltip);
  void setAction(std::function<void()> action);
  QString icon() const { return _icon; }
  QSize sizeHint() const override { return {28, 28}; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onStateChanged() override;

 private:
  QString _icon;
  QColor _color;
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

// A card with one inline text editor over a text of the profile: not editing -> editing ->
// saving -> not editing, or editing again with the typed text when the change fails. While not
// editing, a profile with a different text replaces the editor's text.
class InlineEditCard : public QWidget {
 public:
  bool editing() const { return _editing; }
  bool saving() const { return _saving; }
  QBTextController* controller() const { return _ctrl; }
  void startEditing();
  void cancelEditing();
  // Saves the typed text (Save, Enter).
  virtual void save() = 0;

 protected:
  InlineEditCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages, int maxGraphemes,
                 QWidget* parent);
  // The profile's text that the editor edits.
  virtual QString stored(const MyProfile& profile) const = 0;
  // Redraws the card for the current state.
  virtual void showMode() = 0;
  // Makes the 28 px field and its Cancel and Save buttons.
  void makeEditor(const QString& accessibleName, const QString& hint, QWidget* parent);
  // The field's and the two buttons' state for the current flags.
  void showEditor();
  void takeProfile(const MyProfile& profile);
  void leaveEditing();
  // Saving while `send` runs; then `done` in the info line, or `failPrefix` and the error.
  void submit(const std::function<void(SwmVoidResult)>& send, const QString& done, const QString& failPrefix);

  SwmScreenService& _service;
  MyProfile _profile;
  SwmMessages _messages;
  bool _editing = false, _saving = false;
  QBTextController* _ctrl;
  SwmInput* _input = nullptr;
  CardIconButton *_cancel = nullptr, *_save = nullptr;
};

// Avatar (opens the picker), display name with its inline editor, and the presence pill.
class AvatarPickerCard : public InlineEditCard {
 public:
  AvatarPickerCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages,
                   QWidget* parent = nullptr);
  ~AvatarPickerCard() override;
  void setProfile(const MyProfile& profile);

  bool presenceBusy() const { return _presenceBusy; }
  // The picker while it is open.
  QWidget* picker() const { return _picker; }

  void save() override;
  void togglePresence();
  void openPicker();

 protected:
  QString stored(const MyProfile& profile) const override { return profile.displayName; }
  void showMode() override;

 private:
  bool _presenceBusy = false;
  QBControl* _avatar;
  QBControl* _nameDisplay;
  QWidget* _editor;
  QBControl* _pill;
  QPointer<QWidget> _picker;
};

// The short status text ("What are you studying?") with its inline editor.
class StatusTextCard : public InlineEditCard {
 public:
  StatusTextCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages, QWidget* parent = nullptr);
  void setProfile(const MyProfile& profile);

  void save() override;
  void clear();

 protected:
  QString stored(const MyProfile& profile) const override { return profile.statusText; }
  void showMode() override;

 private:
  SwmText* _text;
  CardIconButton *_clear, *_edit;
};

// Whether friends may see the user's focus statistics.
class StatsPrivacyToggle : public QWidget {
 public:
  StatsPrivacyToggle(SwmScreenService& service, const MyProfile& profile, SwmMessages messages,
                     QWidget* parent = nullptr);
  void setProfile(const MyProfile& profile);
  bool busy() const { return _busy; }
  QBToggle* toggle() const { return _toggle; }
  void setPrivate(bool value);

 private:
  void _show();

  SwmScreenService& _service;
  MyProfile _profile;
  SwmMessages _messages;
  bool _busy = false;
  QWidget* _icon;
  SwmText* _text;
  QBToggle* _toggle;
};

// The user's own share code and a copy button that reads "Copied!" for two seconds.
class ShareCodeCard : public QWidget {
 public:
  static constexpr qint64 kCopiedMs = 2000;
  explicit ShareCodeCard(const MyProfile& profile, QWidget* parent = nullptr);
  ~ShareCodeCard() override;
  void setProfile(const MyProfile& profile);
  bool copied() const { return _copied; }
  void copy();

 private:
  MyProfile _profile;
  bool _copied = false;
  quint64 _reset = 0;
  SwmText* _code;
  CardIconButton* _button;
};

// A field and a button that send a friend request to the owner of a share code.
class AddFriendField : public QWidget {
 public:
  AddFriendField(SwmScreenService& service, QBTextController* controller, SwmMessages messages,
                 QWidget* parent = nullptr);
  bool busy() const { return _busy; }
  void add();

 private:
  void _setBusy(bool busy);
  void _failed(const QString& error);

  SwmScreenService& _service;
  QPointer<QBTextController> _controller;
  SwmMessages _messages;
  bool _busy = false;
  bool _sent = false;  // the last request went out and the field was emptied since
  SwmInput* _input;
  SwmButton* _button;
};

// The fifty pictures to choose from, over the whole window. `answer` gets the chosen number,
// -1 for "Clear", or nothing when closed without a choice; the dialog is gone afterwards.
class AvatarPickerDialog : public QWidget {
 public:
  AvatarPickerDialog(std::optional<int> current, QBThemeMode mode, std::function<void(std::optional<int>)> answer,
                     QWidget* window);
  // The card's rectangle within the dialog.
  QRectF cardRect() const;
  void choose(std::optional<int> answer);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(std::optional<int>)> _answer;
  QWidget* _card;
  QScrollArea* _scroll;
};
