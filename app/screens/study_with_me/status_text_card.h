#pragma once
// The profile card of the status text.

#include "screens/study_with_me/inline_edit_card.h"

class QBTextView;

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
  QBTextView* _text;
  CardIconButton *_clear, *_edit;
};
