/*
 * Builds a card row with a lock icon, a caption and a toggle, all showing the profile's
 * statsPrivate flag. A flip of the toggle goes through setPrivate to the service, and _busy drops
 * further flips until the answer comes back. The answer only posts an error or info message. _show
 * sets the icon, caption and toggle from _profile alone, and setPrivate never changes _profile. So
 * the card shows the new state only once the caller passes an updated profile through setProfile.
 */
#include "screens/study_with_me/stats_privacy_toggle.h"

#include <QHBoxLayout>

#include "core/study_with_me/screen_service.h"
#include "kit/form_controls.h"
#include "screens/study_with_me/card_frame.h"
#include "screens/study_with_me/swm_controls.h"

using namespace swmcards;

StatsPrivacyToggle::StatsPrivacyToggle(SwmScreenService& service, const MyProfile& profile, SwmMessages messages,
                                       QWidget* parent)
    : QWidget(parent), _service(service), _profile(profile), _messages(std::move(messages)) {
  QWidget* frame = nullptr;
  QHBoxLayout* row = cardRow(this, {12, 12, 12, 12}, 10, &frame);
  auto* icon = new IconView(QStringLiteral("lock"), 18, accentStrong, frame);
  row->addWidget(icon);
  _text = swmText(
      {}, [](const QBTheme& t) { return t.textStyles.bodyStrong.withSize(14).withWeight(600).withColor(t.ink); }, {},
      frame);
  row->addWidget(_text, 1);
  _toggle =
      new QBToggle(profile.statsPrivate, [this](bool value) { setPrivate(value); }, QBToggle::settingColor, frame);
  _toggle->setAccessibleName(QStringLiteral("Keep stats private"));
  row->addWidget(_toggle);
  _icon = icon;
  // Runs last because it writes to _icon, _text and _toggle, which must all exist by then.
  _show();
}

void StatsPrivacyToggle::setProfile(const MyProfile& profile) {
  _profile = profile;
  _show();
}

void StatsPrivacyToggle::_show() {
  static_cast<IconView*>(_icon)->setIcon(_profile.statsPrivate ? QStringLiteral("lock") : QStringLiteral("lock_open"));
  _text->setText(_profile.statsPrivate ? QStringLiteral("Stats are private") : QStringLiteral("Stats visible to friends"));
  // Puts the toggle back in line with the stored profile each time a profile arrives.
  _toggle->setValue(_profile.statsPrivate);
}

void StatsPrivacyToggle::setPrivate(bool value) {
  // A flip made while a request is still running is dropped, not queued.
  if (_busy) return;
  _busy = true;
  _service.setStatsPrivate(value, swmGuarded(this, [this, value](std::expected<void, QString> result) {
                             // Cleared before either outcome is handled, so a failed request can
                             // be retried.
                             _busy = false;
                             if (!result) return _messages.error(QStringLiteral("Couldn't update stats privacy: ") + result.error());
                             _messages.info(value ? QStringLiteral("Your stats are now private.")
                                                  : QStringLiteral("Your stats are visible to friends."));
                           }));
}
