#pragma once
// The profile card of the user's own share code.

#include <QWidget>

#include "core/study_with_me/study_with_me_records.h"
#include "screens/study_with_me/card_controls.h"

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
  QBTextView* _code;
  CardIconButton* _button;
};
