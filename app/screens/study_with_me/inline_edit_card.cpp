/*
 * Runs the shared edit cycle of inline profile cards. A subclass supplies the edited text
 * (stored), the redraw (showMode) and the save (save, which can go through submit). The
 * constructor makes the text controller and caps its length. makeEditor builds the field and both
 * buttons on the subclass's widget and must run before startEditing, cancelEditing or showEditor,
 * which use them. Each state change ends in showMode.
 */
#include "screens/study_with_me/inline_edit_card.h"

#include <QLineEdit>

#include "core/study_with_me/friends_model.h"
#include "core/study_with_me/screen_service.h"
#include "kit/form_controls.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "screens/study_with_me/card_frame.h"
#include "screens/study_with_me/swm_controls.h"
#include "screens/study_with_me/swm_looks.h"

namespace {

// Keeps a controller's text within `max` user-perceived characters.
void limitText(QBTextController* controller, int max) {
  // After every change, text over `max` graphemes is cut to its first `max`; for example, pasting
  // 45 into a 40 limit keeps the first 40.
  QObject::connect(controller, &QBTextController::changed, controller, [controller, max] {
    if (swmui::graphemeCount(controller->text()) > max) controller->setText(swmui::limitGraphemes(controller->text(), max));
  });
}

}  // namespace

InlineEditCard::InlineEditCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages,
                               int maxGraphemes, QWidget* parent)
    : QWidget(parent), _service(service), _profile(profile), _messages(std::move(messages)) {
  _ctrl = new QBTextController({}, this);
  limitText(_ctrl, maxGraphemes);
}

void InlineEditCard::makeEditor(const QString& accessibleName, const QString& hint, QWidget* parent) {
  _ctrl->setText(stored(_profile));
  // Enter saves, except while a save is already running.
  _input = new SwmInput(_ctrl, true, hint, [this] {
    if (!_saving) save();
  }, {}, parent);
  _input->setFixedHeight(qbLookOf<FriendsLook>(QBTheme::of(parent)).inlineEditHeight);
  _input->setAccessibleName(accessibleName);
  _cancel = new CardIconButton(QString::fromLatin1(qbicon::close), QStringLiteral("Cancel"), swmcards::inkSoft, {},
                               parent);
  _save = new CardIconButton(QString::fromLatin1(qbicon::check), QStringLiteral("Save"), swmcards::accentStrong, {},
                             parent);
}

void InlineEditCard::showEditor() {
  _input->setEnabled(!_saving);
  // While saving, both buttons get empty actions, so presses do nothing.
  _cancel->setAction(_saving ? std::function<void()>() : [this] { cancelEditing(); });
  _save->setAction(_saving ? std::function<void()>() : [this] { save(); });
  _save->setIcon(QString::fromLatin1(_saving ? qbicon::hourglass : qbicon::check), QStringLiteral("Save"));
}

void InlineEditCard::takeProfile(const MyProfile& profile) {
  // A newer profile replaces the editor's text only when not editing, so typed text survives;
  // equal texts skip setText.
  if (!_editing && stored(profile) != stored(_profile)) _ctrl->setText(stored(profile));
  _profile = profile;
  showMode();
}

void InlineEditCard::startEditing() {
  if (_editing) return;
  _editing = true;
  showMode();
  // Focus moves into the field so typing starts at once.
  _input->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void InlineEditCard::cancelEditing() {
  // Cancelling is refused mid-save, because the result callback still updates the state.
  if (_saving) return;
  _ctrl->setText(stored(_profile));
  leaveEditing();
}

void InlineEditCard::leaveEditing() {
  _editing = false;
  showMode();
}

void InlineEditCard::submit(const std::function<void(SwmVoidResult)>& send, const QString& done,
                            const QString& failPrefix) {
  _saving = true;
  showMode();
  // On failure _editing stays true, so the editor stays open with the typed text.
  send(swmGuarded(this, [this, done, failPrefix](std::expected<void, QString> result) {
    _saving = false;
    if (result) {
      _editing = false;
      // The editor reopens with the text as saved (trimmed, cut), not as typed.
      _ctrl->setText(stored(_profile));
    }
    showMode();
    if (result) _messages.info(done);
    else _messages.error(failPrefix + result.error());
  }));
}
