#pragma once
// The home screen's settings and focus profiles, without widgets: the customize overlay's
// pending values and "Save changes", the switches that write at once, the profile operations
// with the profile queued while the timer runs, and publishing and importing profiles. Every
// change goes into the engine's settings first (so the screen shows it) and then to the file.

#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

#include "core/home_model/profile_rules.h"
#include "core/home_model/settings_form.h"

class FocusEngine;
class ProfileSharing;
struct SharedProfilePreview;

class HomeSettings : public QObject {
  Q_OBJECT
 public:
  // `engine` and `sharing` (may be null) must outlive this object.
  explicit HomeSettings(FocusEngine& engine, ProfileSharing* sharing = nullptr, QObject* parent = nullptr);

  // Toasts of the operations.
  std::function<void(const QString&)> showMessage;
  // Resolves a sound path and gives its file's size (none when no file is found).
  SoundFileSize soundFileSize;

  // The settings in force.
  const FocusConfig& config() const;

  // The customize overlay's pending values.
  CustomizeFields fields;
  QStringList pendingTerms;
  // Refills the fields and the pending words from the settings in force (after every load),
  // except those edited since the last fill: a write read back never undoes what was typed.
  void syncControllers();
  // Opening the overlay starts from the saved settings.
  void openCustomize();
  // "Save changes": true when saved (the overlay closes). A field that is no whole number or a
  // sound over the limit toasts and saves nothing; a failed write saves nothing more, without toast.
  bool saveSettings();
  // "Browse" picked `path` for a sound field: gives whether it passes the size check (else toasted).
  bool acceptPickedSound(const QString& path, const QString& label);

  // Switches that write at once; each gives whether the write succeeded (a failure is logged and
  // the new value stays in memory).
  bool setGuard(bool on);
  bool setMinimizeToWidget(bool on);
  bool setSmartContext(bool on);
  bool toggleContextField(const QString& name);
  bool setQuorbiMode(bool on);
  bool setDarkTheme(bool dark);
  bool setAnkiTracker(bool on);

  // Focus profiles.
  const std::optional<QString>& pendingProfileId() const { return _pendingProfileId; }
  void selectProfile(const QString& id);
  std::expected<void, QString> applyProfile(const QString& id);
  // At the end of a phase and on Reset: the queued profile, or the active one's values back where
  // the settings drifted from it. A failed write is logged and the flow goes on.
  void consumePendingProfile();
  std::expected<void, QString> saveProfile(const FocusProfile& profile);
  std::expected<void, QString> deleteProfile(const QString& id);
  // The editor's "Save" and "Delete": toast and give true when the dialog closes.
  bool saveFromEditor(const ProfileEditorFields& fields, bool isNew);
  bool deleteFromEditor(const QString& id, const QString& nameAtOpening);

  // Publishing and import. Both end also after their dialog has closed; `done` is not called once
  // `context` is gone, but the settings still change.
  bool canShare() const;
  void publish(const ProfileEditorFields& fields, QObject* context, std::function<void(std::optional<QString> code)> done);
  void unpublish(const QString& editorId, const QString& code, QObject* context, std::function<void(bool ok)> done);
  // "Import" from the picker: false (toasted) while nobody is signed in.
  bool beginImport();
  // Adds the previewed profile, or puts it in the place of `replaceId`; toasts and gives true
  // when the import dialog closes.
  bool importProfile(const SharedProfilePreview& preview, const std::optional<QString>& replaceId);
  ProfileSharing* sharing() const { return _sharing; }

  std::expected<void, QString> saveAndBroadcastConfig();

 Q_SIGNALS:
  // The pending values or the queue changed.
  void changed();

 private:
  void _toast(const QString& text) const;
  bool _writeSwitch(const FocusConfig& config, const char* what);
  QString _uniqueImportId() const;

  FocusEngine& _engine;
  ProfileSharing* _sharing;
  // The fields and words as the settings last filled them.
  CustomizeFields _filled;
  QStringList _filledTerms;
  std::optional<QString> _pendingProfileId;
};
