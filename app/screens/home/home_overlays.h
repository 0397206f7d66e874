#pragma once
// The overlays of the main window and how they open: the notes sheet (J), the customize and
// statistics overlays and the profile dialogs, all through the home screen's modal host. It
// owns the settings and profile operations (HomeSettings) and keeps what is open in step with
// the engine: every settings load refills the fields, every clock tick refreshes the live
// statistics.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "core/home_model/home_settings.h"
#include "core/home_model/stats_figures.h"
#include "kit/form_controls.h"
#include "screens/home/modal_host.h"

class AnkiReviewSource;
class CustomizeOverlay;
class FocusEngine;
class HomeScreen;
class NotesSheet;
class ProfileEditorDialog;
class ProfileImportDialog;
class ProfileImportState;
class ProfileSharing;
class StatsOverlay;

class HomeOverlays : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<void(const QString&)> showMessage;
    std::function<void()> dragWindow;
    std::function<void(const QString& path)> playSound;
    // "Minimize to widget" was switched and written.
    std::function<void(bool on)> minimizeToWidgetChanged;
  };
  // `anki` and `sharing` may be null; with `notesFile` empty there is no notes sheet.
  HomeOverlays(HomeScreen* screen, FocusEngine& engine, AnkiReviewSource* anki, ProfileSharing* sharing,
               const QString& notesFile, Hooks hooks, QObject* parent = nullptr);
  ~HomeOverlays() override;

  HomeSettings& settings() { return *_settings; }
  NotesSheet* notesSheet() const { return _notes; }
  CustomizeOverlay* customize() const;
  StatsOverlay* stats() const;
  ProfileEditorDialog* profileEditor() const;
  ProfileImportDialog* profileImport() const;

  void openCustomize();
  void openStats();
  void openAllowedWords();
  void openProfilePicker();
  void openProfileEditor(const std::optional<QString>& id);
  void openProfileImport();
  void closeOverlays();

  // What the engine asks: refill the fields after a settings load, apply the queued profile.
  void syncControllers();
  void consumePendingProfile(std::function<void()> done);

 private:
  void _onEngineState();
  void _refreshPill();
  void _openOverlay(QWidget* overlay, const QString& name);
  void _openDialog(QWidget* dialog, const ModalHost::Options& options, std::function<void()> closed = {});
  void _openImport(std::shared_ptr<ProfileImportState> state, std::shared_ptr<QString> code);
  void _pickReplacement(std::shared_ptr<ProfileImportState> state, std::shared_ptr<QString> code);
  void _playField(const QString& field, const QString& saved);

  QPointer<HomeScreen> _screen;
  FocusEngine& _engine;
  AnkiReviewSource* _anki;
  Hooks _hooks;
  std::unique_ptr<HomeSettings> _settings;
  NotesSheet* _notes = nullptr;
  QPointer<CustomizeOverlay> _customize;
  QPointer<StatsOverlay> _stats;
  QPointer<QWidget> _dialog;
  CustomizeTab _customizeTab = CustomizeTab::timer;
  StatsScope _statsScope = StatsScope::recent;
};
