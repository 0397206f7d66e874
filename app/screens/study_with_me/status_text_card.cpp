/*
 * Builds the status-text card on InlineEditCard. One row holds an icon, a label, the saved text
 * (or an italic placeholder when there is none), the base class's editor, and the clear, edit,
 * cancel and save buttons. showMode derives which parts are visible from _editing, _saving and the
 * profile. save trims the editor's text and calls the service only when that text differs from the
 * stored one, passing the request to submit with its success and failure messages. clear empties
 * the editor and saves, which stores no status.
 */
#include "screens/study_with_me/status_text_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/study_with_me/friends_model.h"
#include "kit/form_controls.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "screens/study_with_me/card_frame.h"
#include "screens/study_with_me/swm_controls.h"

using namespace swmcards;

namespace {

// Saved text is drawn in ink; the placeholder shown for an empty status is drawn in inkSoft.
QBStyleOf statusStyle(bool has) {
  return [has](const QBTheme& t) { return t.textStyles.body.withSize(14).withColor(has ? t.ink : t.inkSoft); };
}

}  // namespace

StatusTextCard::StatusTextCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages, QWidget* parent)
    : InlineEditCard(service, profile, std::move(messages), swmui::kMaxStatusGraphemes, parent) {
  QWidget* frame = nullptr;
  QHBoxLayout* row = cardRow(this, {12, 10, 8, 10}, 10, &frame);
  row->addWidget(new IconView(QStringLiteral("menu_book"), 18, accentStrong, frame), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addWidget(swmText(QStringLiteral("What are you studying?"), cardLabel, {}, frame));
  _text = swmText({}, statusStyle(true), QBTextOptions::paragraph(), frame);
  column->addWidget(_text);
  // Comes before _input is added to the column and before the button loop reads _cancel and _save.
  makeEditor(QStringLiteral("Status text"), QStringLiteral("e.g. Anki cards, Bio 101\u2026"), frame);
  column->addWidget(_input);
  row->addLayout(column, 1);
  _clear = new CardIconButton(QString::fromLatin1(qbicon::close), QStringLiteral("Clear"), inkSoft, {}, frame);
  _edit = new CardIconButton(QString::fromLatin1(qbicon::edit), QStringLiteral("Edit"), inkSoft,
                             [this] { startEditing(); }, frame);
  for (QWidget* w : {static_cast<QWidget*>(_clear), static_cast<QWidget*>(_edit), static_cast<QWidget*>(_cancel),
                     static_cast<QWidget*>(_save)})
    row->addWidget(w, 0, Qt::AlignVCenter);
  showMode();
}

void StatusTextCard::setProfile(const MyProfile& profile) { takeProfile(profile); }

void StatusTextCard::showMode() {
  const bool has = _profile.hasStatusText();
  _text->setItalic(!has);
  _text->setText(has ? _profile.statusText : QStringLiteral("Add a short caption (optional)."));
  _text->setStyle(statusStyle(has));
  _text->setVisible(!_editing);
  _input->setVisible(_editing);
  // Clear appears only in reading mode, and only when there is a status to clear.
  _clear->setVisible(!_editing && has);
  // While a save runs, the button gets an empty action so a press cannot start a second request;
  // clear() also checks _saving.
  _clear->setAction(_saving ? std::function<void()>() : [this] { clear(); });
  _edit->setVisible(!_editing);
  _edit->setIcon(QString::fromLatin1(qbicon::edit), has ? QStringLiteral("Edit") : QStringLiteral("Add status"));
  _cancel->setVisible(_editing);
  _save->setVisible(_editing);
  showEditor();
}

void StatusTextCard::clear() {
  if (_saving) return;
  _ctrl->setText({});
  save();
}

void StatusTextCard::save() {
  if (_saving) return;
  const QString text = _ctrl->text().trimmed();
  // Text that is unchanged apart from surrounding whitespace closes the editor with no request;
  // for example, " Bio " typed against a stored "Bio".
  if (text == _profile.statusText.trimmed()) return leaveEditing();
  // The service cuts the text to 80 UTF-16 units and stores an empty one as none.
  submit([this, text](SwmVoidResult done) { _service.updateStatusText(text, std::move(done)); },
         text.isEmpty() ? QStringLiteral("Status cleared.") : QStringLiteral("Status updated."),
         QStringLiteral("Couldn't save status: "));
}
