#pragma once
// The study-with-me overlay the home screen opens from "friends": while nobody is signed in, a
// two-step sign-in by e-mailed one-time code (address, then code); once the user's profile is
// known, the friends manager. It keeps only what the user is typing and one message line;
// everything else comes from the service, and every answer that arrives after the overlay has
// gone is dropped.

#include <QWidget>
#include <functional>
#include <optional>

#include "core/study_with_me/study_with_me_records.h"

class FriendsManager;
class QBModalCloseButton;
class QBTextController;
class QuorbiButton;
class SwmInput;
class SwmScreenService;
class QBTextView;
class SwmTextButton;

enum class SignInPhase { idle, sending, codeEntry, verifying, signedIn };

class SignInAndFriendsOverlay : public QWidget {
 public:
  SignInAndFriendsOverlay(SwmScreenService& service, std::function<void()> onClose,
                          std::function<void(const FriendEdge&)> onViewStats, QWidget* parent = nullptr);
  ~SignInAndFriendsOverlay() override;

  SignInPhase phase() const { return _phase; }
  std::optional<QString> errorMessage() const { return _error; }
  std::optional<QString> infoMessage() const { return _info; }
  // The line the current face shows: the error, else (not on the sign-in form) the info.
  QString shownMessage() const;
  QBTextController* emailText() const { return _email; }
  QBTextController* codeText() const { return _code; }
  QBTextController* addFriendText() const { return _addFriend; }
  FriendsManager* manager() const { return _manager; }

  void sendCode();
  void verifyCode();
  void useDifferentEmail();
  void signOut();

  // The panel's size for a window: its width clamped to 360..520 and its height to 440..640,
  // within the 24 px margin while the window allows.
  static QSize panelSize(QSize window);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void _setPhase(SignInPhase phase);
  void _onMeChanged();
  void _setError(const QString& text);
  void _setInfo(const QString& text);
  void _clearMessages();
  void _show();

  SwmScreenService& _service;
  std::function<void()> _onClose;
  std::function<void(const FriendEdge&)> _onViewStats;
  int _meListener = 0;
  SignInPhase _phase = SignInPhase::idle;
  std::optional<QString> _error, _info;
  QBTextController *_email, *_code, *_addFriend;

  QWidget* _signInFace;
  SwmInput* _emailInput;
  QBTextView* _signInError;
  QuorbiButton* _sendButton;

  QWidget* _codeFace;
  QBTextView* _codeIntro;
  SwmInput* _codeInput;
  QBTextView* _codeMessage;
  QuorbiButton *_resendButton, *_verifyButton;
  SwmTextButton* _otherEmail;

  FriendsManager* _manager = nullptr;
  QBModalCloseButton* _close;
};
