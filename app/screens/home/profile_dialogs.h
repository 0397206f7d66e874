#pragma once
// The focus-profile dialogs of the main window: the picker, the editor with its share row,
// the import dialog and the replace dialog. Each is the content of one modal-host dialog; what
// they do goes through HomeSettings.

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/home_model/profile_rules.h"
#include "core/home_model/profile_sharing.h"
#include "screens/home/overlay_parts.h"

class FlowBox;
class HomeSettings;
class QBFocusNode;
class QBTextController;
class SmallPanelButton;
class QuorbiButton;

class ProfilePickerDialog : public DialogContent {
 public:
  struct Hooks {
    std::function<void()> close, add, import;
    std::function<void(const QString& id)> select;
    std::function<void(const QString& id)> edit;
  };
  ProfilePickerDialog(const FocusConfig& config, const std::optional<QString>& queued, bool running, Hooks hooks);
};

class ProfileEditorDialog : public DialogContent {
 public:
  struct Hooks {
    std::function<void()> close;
  };
  // `profile` none for a new profile.
  ProfileEditorDialog(HomeSettings& settings, const FocusProfile* profile, Hooks hooks);

  ProfileEditorFields fields() const;
  QBTextController* name() const { return _name; }
  QBTextController* study() const { return _study; }
  QBTextController* breakLength() const { return _break; }
  QBTextController* wordInput() const { return _word; }
  const QStringList& words() const { return _terms; }
  void addTerm();
  void save();
  void remove();
  void publish();
  void unpublish();
  void copyCode();
  std::optional<QString> shareCode() const { return _shareCode; }
  bool busy() const { return _busy; }
  bool copied() const { return _copied; }

 private:
  void _refreshWords();
  void _refreshShareRow();

  HomeSettings& _settings;
  Hooks _hooks;
  bool _isNew;
  QString _id, _nameAtOpening;
  QBTextController *_name, *_study, *_break, *_word;
  QBFocusNode* _wordFocus;
  QStringList _terms;
  FlowBox* _chips = nullptr;
  QBTextView* _noWords = nullptr;
  QWidget* _shareRow = nullptr;
  std::optional<QString> _shareCode;
  bool _busy = false, _copied = false;
  QTimer _copyTimer;
};

class ProfileImportDialog : public DialogContent {
 public:
  struct Hooks {
    std::function<void()> close;
    // With more than seven profiles: asks which one the preview replaces.
    std::function<void()> pickReplacement;
  };
  // `state` outlives a round trip through the replace dialog.
  ProfileImportDialog(HomeSettings& settings, std::shared_ptr<ProfileImportState> state,
                      std::shared_ptr<QString> code, Hooks hooks);
  QBTextController* code() const { return _code; }
  void lookup();
  void handleImport();
  void refresh();
  const ProfileImportState& state() const { return *_state; }

 private:
  HomeSettings& _settings;
  std::shared_ptr<ProfileImportState> _state;
  std::shared_ptr<QString> _codeText;
  Hooks _hooks;
  QBTextController* _code;
  SmallPanelButton* _lookup = nullptr;
  QBTextView* _error = nullptr;
  QWidget* _preview = nullptr;
  QBoxLayout* _previewLayout = nullptr;
};

class ReplaceProfileDialog : public DialogContent {
 public:
  ReplaceProfileDialog(const FocusConfig& config, const QString& importName,
                       std::function<void(std::optional<QString> id)> picked);
};
