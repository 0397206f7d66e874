/*
 * Drives the overlay from one phase value: idle and sending show the email form, codeEntry and
 * verifying show the code form, and signedIn shows a FriendsManager built on demand. Every change
 * of phase or message goes through _show, which recomputes the visibility, labels, enabled state
 * and button actions of all widgets. Requests go to the service with callbacks wrapped by
 * swmGuarded. Sign-in completes only when the service's me() value becomes non-empty, which the
 * listener turns into the signedIn phase. resizeEvent lays out the two faces, the manager and the
 * close button.
 */
#include "screens/study_with_me/sign_in_overlay.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/study_with_me/screen_service.h"
#include "kit/form_controls.h"
#include "kit/modal_panel.h"
#include "kit/qb_paint.h"
#include "screens/study_with_me/friends_manager.h"
#include "screens/study_with_me/profile_cards.h"
#include "screens/study_with_me/swm_controls.h"
#include "screens/study_with_me/swm_looks.h"

namespace {

// Limits and margin used by panelSize.
constexpr int kMinWidth = 360, kMaxWidth = 520, kMinHeight = 440, kMaxHeight = 640, kMargin = 24;

// Returns a blank widget holding a zero-margin, zero-spacing column, which it hands back through
// column; resizeEvent sets the widget's geometry.
QWidget* face(QWidget* parent, QVBoxLayout** column) {
  auto* w = new QWidget(parent);
  *column = new QVBoxLayout(w);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(0);
  return w;
}

const SignInLook& lookOf(const QBTheme& t) { return qbLookOf<SignInLook>(t); }

void addHeading(QVBoxLayout* column, QWidget* parent, const QString& title, const SignInLook& look) {
  column->addWidget(swmText(QStringLiteral("STUDY WITH ME"), swmEyebrow, {}, parent));
  column->addSpacing(look.eyebrowGap);
  column->addWidget(swmText(title, swmTitle, QBTextOptions::paragraph(), parent));
  column->addSpacing(look.titleGap);
}

QBTextStyle introStyle(const QBTheme& t) { return t.textStyles.body.withSize(lookOf(t).introSize).withColor(t.inkSoft); }
QBTextStyle messageStyle(const QBTheme& t, bool error) {
  return t.textStyles.caption.withSize(lookOf(t).messageSize).withColor(error ? t.danger : t.textStyles.caption.color);
}

}  // namespace

// Both forms are built up front and only shown or hidden later; the manager is created by _show
// once the phase is signedIn.
SignInAndFriendsOverlay::SignInAndFriendsOverlay(SwmScreenService& service, std::function<void()> onClose,
                                                 std::function<void(const FriendEdge&)> onViewStats, QWidget* parent)
    : QWidget(parent), _service(service), _onClose(std::move(onClose)), _onViewStats(std::move(onViewStats)) {
  setObjectName(QStringLiteral("friends-overlay"));
  setAccessibleName(QStringLiteral("Friends"));
  _email = new QBTextController({}, this);
  _code = new QBTextController({}, this);
  _addFriend = new QBTextController({}, this);

  // Sign-in form.
  const SignInLook& look = lookOf(QBTheme::of(this));
  QVBoxLayout* column = nullptr;
  _signInFace = face(this, &column);
  addHeading(column, _signInFace, QStringLiteral("Sign in to share presence"), look);
  column->addWidget(swmText(QStringLiteral("When you start a focus block, friends who are signed in and visible will see "
                                           "your timer count down (no chat, no video \u2014 just presence). You can turn "
                                           "it off any time."),
                            introStyle, QBTextOptions::paragraph(), _signInFace));
  column->addSpacing(look.introGap);
  column->addWidget(swmText(QStringLiteral("Email"),
                                [](const QBTheme& t) { return t.textStyles.caption.withWeight(700); }, {},
                                _signInFace));
  column->addSpacing(look.labelGap);
  _emailInput = new SwmInput(_email, true, QStringLiteral("you@example.com"), [this] {
    // Pressing Enter while a request is sending does not start a second one.
    if (_phase != SignInPhase::sending) sendCode();
  }, {look.emailTextSize, SwmInputOptions::Keyboard::email}, _signInFace);
  _emailInput->setAccessibleName(QStringLiteral("Email"));
  _emailInput->setFixedHeight(look.emailHeight);
  column->addWidget(_emailInput);
  column->addSpacing(look.fieldGap);
  _signInError = swmText({}, [](const QBTheme& t) { return messageStyle(t, true); }, QBTextOptions::paragraph(), _signInFace);
  column->addWidget(_signInError);
  column->addSpacing(look.buttonGap);
  _sendButton = qbButton(qbbuttons::swmPrimary, QStringLiteral("Send sign-in code"), {}, {}, _signInFace);
  _sendButton->setFixedHeight(look.buttonHeight);
  column->addWidget(_sendButton);
  column->addSpacing(look.noteGap);
  column->addWidget(swmText(QStringLiteral("No password needed. Supabase will email you a one-time code and a magic link."),
                            [](const QBTheme& t) { return t.textStyles.caption.withSize(lookOf(t).noteSize).withColor(t.inkSoft); },
                            QBTextOptions::paragraph(), _signInFace));
  column->addStretch(1);

  // Code form.
  _codeFace = face(this, &column);
  addHeading(column, _codeFace, QStringLiteral("Enter your code"), look);
  _codeIntro = swmText({}, introStyle, QBTextOptions::paragraph(), _codeFace);
  column->addWidget(_codeIntro);
  column->addSpacing(look.introGap);
  _codeInput = new SwmInput(_code, true, QStringLiteral("6-digit code"), [this] {
    // Likewise, Enter does not verify again while a check is running.
    if (_phase != SignInPhase::verifying) verifyCode();
  }, {look.codeTextSize, SwmInputOptions::Keyboard::number, Qt::AlignHCenter}, _codeFace);
  _codeInput->setAccessibleName(QStringLiteral("Code"));
  _codeInput->setFixedHeight(look.codeHeight);
  column->addWidget(_codeInput);
  column->addSpacing(look.fieldGap);
  _codeMessage = swmText({}, [](const QBTheme& t) { return messageStyle(t, false); }, QBTextOptions::paragraph(), _codeFace);
  column->addWidget(_codeMessage);
  column->addSpacing(look.buttonGap);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(look.buttonGap);
  _resendButton = qbButton(qbbuttons::swmSecondary, QStringLiteral("Resend"), {}, {}, _codeFace);
  _verifyButton = qbButton(qbbuttons::swmPrimary, QStringLiteral("Verify"), {}, {}, _codeFace);
  for (QuorbiButton* b : {_resendButton, _verifyButton}) {
    b->setFixedHeight(look.buttonHeight);
    buttons->addWidget(b, 1);
  }
  column->addLayout(buttons);
  column->addSpacing(look.otherEmailGap);
  _otherEmail = new SwmTextButton({}, QStringLiteral("Use a different email"), [this] { useDifferentEmail(); }, _codeFace);
  column->addWidget(_otherEmail, 0, Qt::AlignHCenter);
  column->addStretch(1);

  _close = new QBModalCloseButton(QStringLiteral("Close friends"), [this] {
    if (_onClose) _onClose();
  }, this);
  _close->setAccessibleName(QStringLiteral("Close friends"));

  // The listener is registered before the current value is read, and a profile that is already
  // known starts the overlay signed in, so the first _show builds the manager.
  _meListener = _service.me().addListener([this] { _onMeChanged(); });
  if (_service.me().value()) _phase = SignInPhase::signedIn;
  _show();
}

// Unregisters the listener so the service no longer calls into this overlay.
SignInAndFriendsOverlay::~SignInAndFriendsOverlay() { _service.me().removeListener(_meListener); }

QSize SignInAndFriendsOverlay::panelSize(QSize window) {
  // For a 1000x800 window: width min(952, 520) = 520 and height min(752, 640) = 640. For 300x400:
  // 252 is raised to 360 and 352 to 440, so the panel is then larger than the margin allows.
  const int w = std::clamp(std::min(window.width() - 2 * kMargin, kMaxWidth), kMinWidth, kMaxWidth);
  const int h = std::clamp(std::min(window.height() - 2 * kMargin, kMaxHeight), kMinHeight, kMaxHeight);
  return {w, h};
}

// The given width is ignored; the height comes from the window size alone.
int SignInAndFriendsOverlay::heightForWidth(int) const { return panelSize(window()->size()).height(); }

QString SignInAndFriendsOverlay::shownMessage() const {
  if (_error) return *_error;
  // On the sign-in form only an error shows, so "Sent." is never displayed next to the email
  // field.
  if (_info && _phase != SignInPhase::idle && _phase != SignInPhase::sending) return *_info;
  return {};
}

void SignInAndFriendsOverlay::_setPhase(SignInPhase phase) {
  _phase = phase;
  _show();
}

// Keeps any info text; shownMessage and _show give the error priority.
void SignInAndFriendsOverlay::_setError(const QString& text) {
  _error = text;
  _show();
}

// New info always replaces an error.
void SignInAndFriendsOverlay::_setInfo(const QString& text) {
  _info = text;
  _error.reset();
  _show();
}

// Does not call _show; each caller follows with _setPhase, which redraws.
void SignInAndFriendsOverlay::_clearMessages() {
  _error.reset();
  _info.reset();
}

// A profile appearing moves any phase to signedIn, a profile disappearing while signed in returns
// to idle, and any other change is forwarded to the manager as the new profile.
void SignInAndFriendsOverlay::_onMeChanged() {
  const bool present = bool(_service.me().value());
  if (present && _phase != SignInPhase::signedIn) {
    _clearMessages();
    _setPhase(SignInPhase::signedIn);
  } else if (!present && _phase == SignInPhase::signedIn) {
    _setPhase(SignInPhase::idle);
  } else if (_manager) {
    _manager->setProfile(_service.me().value());
  }
}

void SignInAndFriendsOverlay::sendCode() {
  const QString email = _email->text().trimmed();
  // The only check is non-empty text containing '@'; "a@" passes and the backend rejects it.
  if (email.isEmpty() || !email.contains(QLatin1Char('@'))) return _setError(QStringLiteral("Enter a valid email."));
  _clearMessages();
  _setPhase(SignInPhase::sending);
  // On success the info is stored and the phase set in one step, so _show runs once and the code
  // form appears with the message. A failure returns to idle, so a failed Resend from the code
  // form shows the email form with the error.
  _service.requestSignInCode(email, swmGuarded(this, [this](std::expected<void, QString> result) {
                               if (result) {
                                 _info = QStringLiteral("Sent. Check your email for the 6-digit code or click the link.");
                                 _setPhase(SignInPhase::codeEntry);
                               } else {
                                 _error = QStringLiteral("Could not send link: ") + result.error();
                                 _setPhase(SignInPhase::idle);
                               }
                             }));
}

void SignInAndFriendsOverlay::verifyCode() {
  const QString code = _code->text().trimmed();
  // At least 4 characters; the backend decides whether the code is right.
  if (code.size() < 4) return _setError(QStringLiteral("Enter the code from your email."));
  _error.reset();
  _setPhase(SignInPhase::verifying);
  // Verifies against the email field's current trimmed text.
  _service.verifyOtp(_email->text().trimmed(), code, swmGuarded(this, [this](std::expected<void, QString> result) {
                       // Success waits here until the service publishes the profile.
                       if (result || _phase != SignInPhase::verifying) return;
                       _error = QStringLiteral("Code didn't match. Try again or resend.");
                       _setPhase(SignInPhase::codeEntry);
                     }));
}

void SignInAndFriendsOverlay::useDifferentEmail() {
  // Ignored during verification. The email text is kept for editing and only the code is cleared.
  if (_phase == SignInPhase::verifying) return;
  _error.reset();
  _code->setText({});
  _setPhase(SignInPhase::idle);
}

void SignInAndFriendsOverlay::signOut() {
  // A failed sign-out changes nothing. A successful one clears the typed text and messages; the
  // me() listener may also return the phase to idle.
  _service.signOut(swmGuarded(this, [this](std::expected<void, QString> result) {
    if (!result) return;
    _email->setText({});
    _code->setText({});
    _clearMessages();
    _setPhase(SignInPhase::idle);
  }));
}

void SignInAndFriendsOverlay::_show() {
  // The three flags are exclusive; each phase belongs to exactly one of them.
  const bool signedIn = _phase == SignInPhase::signedIn;
  const bool signInForm = _phase == SignInPhase::idle || _phase == SignInPhase::sending;
  const bool codeForm = _phase == SignInPhase::codeEntry || _phase == SignInPhase::verifying;
  // Whether the keyboard is with the overlay: on a part of it, or on nothing nearer than what
  // holds it (where it goes when a request disables the field that had it); and which form was
  // in sight. A form that comes into sight takes the keyboard at its field.
  QWidget* focus = QApplication::focusWidget();
  // A null focus counts as here, so a field disabled mid-request does not stop the next form from
  // taking the keyboard.
  const bool keysHere = !focus || focus == this || isAncestorOf(focus) || focus->isAncestorOf(this);
  const bool signInWasShown = _signInFace->isVisible(), codeWasShown = _codeFace->isVisible();

  if (signedIn && !_manager) {
    // The manager's outcome lines go through this overlay's message state and come back to it
    // through setMessage below.
    SwmMessages messages{swmGuarded(this, [this](const QString& text) { _setError(text); }),
                         swmGuarded(this, [this](const QString& text) { _setInfo(text); })};
    FriendsManager::Actions actions{[this] { signOut(); },
                                    [this] {
                                      if (_onClose) _onClose();
                                    },
                                    [this](const FriendEdge& edge) {
                                      if (_onViewStats) _onViewStats(edge);
                                    }};
    _manager = new FriendsManager(_service, _addFriend, std::move(messages), std::move(actions), this);
    _manager->setProfile(_service.me().value());
    // Places the new manager at once; resizeEvent does not read its argument.
    resizeEvent(nullptr);
  } else if (!signedIn && _manager) {
    // Leaving the manager drops its cards' editing state; a fresh one is built on the next sign-in.
    _manager->hide();
    // deleteLater defers destruction to the event loop, so the manager is not destroyed while it
    // is still handling an event or callback that led here.
    _manager->deleteLater();
    _manager = nullptr;
  }
  if (_manager) {
    // The manager receives both lines and chooses what to show.
    _manager->setMessage(_error, _info);
    _manager->setVisible(signedIn);
  }

  _signInFace->setVisible(signInForm);
  const bool sending = _phase == SignInPhase::sending;
  _emailInput->setEnabled(!sending);
  // The email form shows only the error, consistent with shownMessage.
  _signInError->setText(_error.value_or(QString()));
  _signInError->setVisible(bool(_error));
  _sendButton->setLabel(sending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send sign-in code"));
  // An empty action makes the button do nothing while sending, which prevents duplicate requests.
  _sendButton->setAction(sending ? std::function<void()>() : [this] { sendCode(); });

  _codeFace->setVisible(codeForm);
  const bool verifying = _phase == SignInPhase::verifying;
  // Rebuilt on every _show from the current email text, so editing the address before sending
  // updates it.
  _codeIntro->setText(QStringLiteral("We emailed a 6-digit code to ") + _email->text().trimmed() +
                      QStringLiteral(". Paste it here, or click the magic link in the email."));
  _codeInput->setEnabled(!verifying);
  // The code form shows the error in preference to info, coloured by messageStyle: danger for an
  // error, caption colour for info.
  const std::optional<QString> codeLine = _error ? _error : _info;
  _codeMessage->setText(codeLine.value_or(QString()));
  _codeMessage->setVisible(bool(codeLine));
  _codeMessage->setStyle([error = bool(_error)](const QBTheme& t) { return messageStyle(t, error); });
  _resendButton->setAction(verifying ? std::function<void()>() : [this] { sendCode(); });
  _verifyButton->setLabel(verifying ? QStringLiteral("Verifying\u2026") : QStringLiteral("Verify"));
  _verifyButton->setAction(verifying ? std::function<void()>() : [this] { verifyCode(); });
  _otherEmail->setEnabled(!verifying);
  // Focus moves only when the visible form changes: after a successful send, idle to codeEntry
  // focuses the code field; useDifferentEmail moves it back to the email field.
  if (keysHere && codeForm && signInWasShown) _codeInput->lineEdit()->setFocus(Qt::OtherFocusReason);
  if (keysHere && signInForm && codeWasShown) _emailInput->lineEdit()->setFocus(Qt::OtherFocusReason);
  update();
}

void SignInAndFriendsOverlay::resizeEvent(QResizeEvent*) {
  const SignInLook& look = lookOf(QBTheme::of(this));
  const int pad = look.pad;
  const QRect inner = rect().adjusted(pad, pad, -pad, -pad);
  // The forms leave closeRoom at the right for the close button; the manager gets the full inner
  // rectangle.
  _signInFace->setGeometry(inner.adjusted(0, 0, -look.closeRoom, 0));
  _codeFace->setGeometry(inner.adjusted(0, 0, -look.closeRoom, 0));
  if (_manager) _manager->setGeometry(inner);
  _close->move(width() - look.closeInset - _close->width(), look.closeInset);
  // Raised so the close button stays above the manager, which is created after it.
  _close->raise();
}

void SignInAndFriendsOverlay::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const SignInLook& look = lookOf(t);
  const qreal outline = look.outlineWidth;
  // The box is inset by half the outline so the stroke stays inside the widget: a 2 px outline
  // gives a 1 px inset.
  const QRectF box = QRectF(rect()).adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
  // Signed in, the panel fills with surfaceAlt; on either form it fills with surface.
  p.fillPath(qbRoundedRect(box, look.radius), _phase == SignInPhase::signedIn ? t.surfaceAlt : t.surface);
  qbStrokeRoundedBox(p, box, look.radius, outline, t.border);
}
