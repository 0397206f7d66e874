#pragma once
// The base of the profile cards that edit one text of the profile in place.

#include "core/study_with_me/screen_service.h"
#include "core/study_with_me/study_with_me_records.h"
#include "screens/study_with_me/card_controls.h"

class QBTextController;
class SwmInput;

// A card with one inline text editor over a text of the profile: not editing -> editing ->
// saving -> not editing, or editing again with the typed text when the change fails. While not
// editing, a profile with a different text replaces the editor's text.
class InlineEditCard : public QWidget {
 public:
  bool editing() const { return _editing; }
  bool saving() const { return _saving; }
  QBTextController* controller() const { return _ctrl; }
  void startEditing();
  void cancelEditing();
  // Saves the typed text (Save, Enter).
  virtual void save() = 0;

 protected:
  InlineEditCard(SwmScreenService& service, const MyProfile& profile, SwmMessages messages, int maxGraphemes,
                 QWidget* parent);
  // The profile's text that the editor edits.
  virtual QString stored(const MyProfile& profile) const = 0;
  // Redraws the card for the current state.
  virtual void showMode() = 0;
  // Makes the 28 px field and its Cancel and Save buttons.
  void makeEditor(const QString& accessibleName, const QString& hint, QWidget* parent);
  // The field's and the two buttons' state for the current flags.
  void showEditor();
  void takeProfile(const MyProfile& profile);
  void leaveEditing();
  // Saving while `send` runs; then `done` in the info line, or `failPrefix` and the error.
  void submit(const std::function<void(SwmVoidResult)>& send, const QString& done, const QString& failPrefix);

  SwmScreenService& _service;
  MyProfile _profile;
  SwmMessages _messages;
  bool _editing = false, _saving = false;
  QBTextController* _ctrl;
  SwmInput* _input = nullptr;
  CardIconButton *_cancel = nullptr, *_save = nullptr;
};
