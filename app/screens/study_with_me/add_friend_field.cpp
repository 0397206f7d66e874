/*
 * A share-code input and an Add button, both of which call add(). add() looks the code up through
 * the service, then sends a friend request to the match, reporting every outcome through the
 * messages. _busy blocks re-entry and shows an ellipsis on the button while either request runs.
 * _sent stops an empty field after a success from reporting an error. Any non-empty edit clears it
 * again.
 */
#include "screens/study_with_me/add_friend_field.h"

#include <QHBoxLayout>

#include "core/study_with_me/screen_service.h"
#include "kit/form_controls.h"
#include "kit/qb_text.h"
#include "screens/study_with_me/swm_controls.h"
#include "screens/study_with_me/swm_looks.h"

AddFriendField::AddFriendField(SwmScreenService& service, QBTextController* controller, SwmMessages messages,
                               QWidget* parent)
    : QWidget(parent), _service(service), _controller(controller), _messages(std::move(messages)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  _input = new SwmInput(controller, true, QStringLiteral("Add by share code (quorbi-\u2026)"), [this] { add(); }, {},
                        this);
  const FriendsLook& look = qbLookOf<FriendsLook>(QBTheme::of(this));
  _input->setFixedHeight(look.addFieldHeight);
  _input->setAccessibleName(QStringLiteral("Share code"));
  row->addWidget(_input, 1);
  _button = qbButton(qbbuttons::swmPrimary, QStringLiteral("Add"), [this] { add(); }, {}, this);
  _button->setFixedSize(look.addButtonWidth, look.addFieldHeight);
  row->addWidget(_button);
  connect(controller, &QBTextController::changed, this, [this] {
    // After typing, a later click with an empty field reports the missing code once more.
    if (_controller && !_controller->text().isEmpty()) _sent = false;
  });
}

void AddFriendField::_setBusy(bool busy) {
  _busy = busy;
  _input->setBusy(busy);
  _button->setLabel(busy ? QStringLiteral("\u2026") : QStringLiteral("Add"));
  // While busy the button gets an empty action, so clicks do nothing.
  _button->setAction(busy ? std::function<void()>() : [this] { add(); });
}

void AddFriendField::_failed(const QString& error) {
  // An error whose text contains "duplicate key" is reported as an existing connection. Any other
  // error is shown after a prefix.
  _messages.error(error.contains(QStringLiteral("duplicate key")) ? QStringLiteral("You're already connected (or pending).")
                                                                  : QStringLiteral("Couldn't send request: ") + error);
  _setBusy(false);
}

void AddFriendField::add() {
  if (_busy || !_controller) return;
  const QString code = _controller->text().trimmed();
  // The second click of a double click, after the request went out, is no new attempt.
  if (code.isEmpty() && _sent) return;
  if (code.isEmpty()) return _messages.error(QStringLiteral("Paste a friend's share code."));
  _setBusy(true);
  // There are three outcomes: a failed lookup, no match, or a match that leads to the request
  // itself. The busy state holds across both calls and is cleared by whichever outcome ends the
  // attempt.
  _service.lookupShareCode(code, swmGuarded(this, [this](std::expected<std::optional<ShareCodeMatch>, QString> found) {
                             if (!found) return _failed(found.error());
                             if (!*found) {
                               _messages.error(QStringLiteral("No friend with that code."));
                               return _setBusy(false);
                             }
                             const ShareCodeMatch match = **found;
                             _service.sendFriendRequest(match.id, swmGuarded(this, [this, match](std::expected<void, QString> sent) {
                                                          if (!sent) return _failed(sent.error());
                                                          // Emptying the field and setting _sent lets a quick
                                                          // second click return silently.
                                                          if (_controller) _controller->setText({});
                                                          _sent = true;
                                                          _messages.info(QStringLiteral("Request sent to ") + match.displayName +
                                                                         QLatin1Char('.'));
                                                          _setBusy(false);
                                                        }));
                           }));
}
