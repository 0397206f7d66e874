/*
 * Shows the profile's share code next to a copy button. Copying puts the code on the clipboard,
 * swaps the button to a check labelled "Copied!" and schedules a reset on the animation clock
 * after kCopiedMs (2000 ms). setProfile replaces both the stored profile and the shown text, so
 * later copies use the new code.
 */
#include "screens/study_with_me/share_code_card.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "screens/study_with_me/card_frame.h"

using namespace swmcards;

ShareCodeCard::ShareCodeCard(const MyProfile& profile, QWidget* parent) : QWidget(parent), _profile(profile) {
  QWidget* frame = nullptr;
  QHBoxLayout* row = cardRow(this, {12, 10, 8, 10}, 10, &frame);
  row->addWidget(new IconView(QStringLiteral("qr_code"), 18, accentStrong, frame));
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(swmText(QStringLiteral("Your share code"), cardLabel, {}, frame));
  auto codeStyle = [](const QBTheme& t) {
    QBTextStyle s = t.textStyles.bodyStrong.withSize(16).withWeight(700).withSpacing(0.5).withColor(t.ink);
    s.family = QStringLiteral("Nunito");
    return s;
  };
  _code = swmText(profile.shareCode, codeStyle, {}, frame);
  column->addWidget(_code);
  row->addLayout(column, 1);
  _button =
      new CardIconButton(QStringLiteral("content_copy"), QStringLiteral("Copy"), inkSoft, [this] { copy(); }, frame);
  row->addWidget(_button, 0, Qt::AlignVCenter);
}

// Cancels a pending reset so its callback does not run after the card is gone.
ShareCodeCard::~ShareCodeCard() {
  if (_reset) QBAnimationClock::current().cancel(_reset);
}

void ShareCodeCard::setProfile(const MyProfile& profile) {
  _profile = profile;
  _code->setText(profile.shareCode);
}

// Copies from the stored profile, not from the label text.
void ShareCodeCard::copy() {
  QGuiApplication::clipboard()->setText(_profile.shareCode);
  _copied = true;
  _button->setIcon(QString::fromLatin1(qbicon::check), QStringLiteral("Copied!"));
  QBAnimationClock& clock = QBAnimationClock::current();
  // A second copy cancels the earlier reset first: copying at 0 ms and again at 1500 ms keeps
  // "Copied!" until 3500 ms instead of reverting at 2000 ms.
  if (_reset) clock.cancel(_reset);
  _reset = clock.schedule(kCopiedMs, this, [this] {
    // Zeroed on firing so the destructor and the next copy do not cancel an id that has already
    // run.
    _reset = 0;
    _copied = false;
    _button->setIcon(QStringLiteral("content_copy"), QStringLiteral("Copy"));
  });
}
