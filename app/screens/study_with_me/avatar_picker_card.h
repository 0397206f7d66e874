#pragma once
// The profile card of the avatar, the display name and the presence.

#include <QPointer>

#include "screens/study_with_me/inline_edit_card.h"

// Avatar (opens the picker), display name with its inline editor, and the presence pill.
class AvatarPickerCard : public InlineEditCard {
 public:
  AvatarPickerCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages,
                   QWidget* parent = nullptr);
  ~AvatarPickerCard() override;
  void setProfile(const MyProfile& profile);

  bool presenceBusy() const { return _presenceBusy; }
  // The picker while it is open.
  QWidget* picker() const { return _picker; }

  void save() override;
  void togglePresence();
  void openPicker();

 protected:
  QString stored(const MyProfile& profile) const override { return profile.displayName; }
  void showMode() override;
  // The open picker sits outside the screen's themed tree: it is given each new look.
  bool event(QEvent* e) override;

 private:
  bool _presenceBusy = false;
  QBControl* _avatar;
  QBControl* _nameDisplay;
  QWidget* _editor;
  QBControl* _pill;
  QPointer<QWidget> _picker;
};
