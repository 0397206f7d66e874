/*
 * Declares the stats-privacy card, built from the screen service, a copy of the user's profile and
 * a message sink. busy() shows whether a request is pending, and toggle() exposes the control. The
 * service is held by reference, so it must outlive the card.
 */
#pragma once
// The profile card of the statistics' privacy.

#include <QWidget>

#include "core/study_with_me/screen_service.h"
#include "core/study_with_me/study_with_me_records.h"
#include "screens/study_with_me/card_controls.h"

class QBToggle;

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
  QBTextView* _text;
  QBToggle* _toggle;
};
