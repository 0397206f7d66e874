/*
 * Wires the home screen's customize, statistics and profile actions to overlays and dialogs that
 * open through the screen's modal host, and owns the HomeSettings behind them. Engine state
 * changes and settings changes refresh the profile pill and whichever overlay is open, and every
 * timer tick refreshes the open statistics overlay. Open overlays and dialogs are held in
 * QPointers that the host's close callbacks clear, so a pointer is non-null only while its view is
 * open. Profile import keeps its state and typed code in shared pointers, so the import dialog can
 * close for the replacement picker and reopen with the same contents.
 */
#include "screens/home/home_overlays.h"

#include "core/engine/focus_engine.h"
#include "native/native_platform.h"
#include "screens/home/customize_overlay.h"
#include "screens/home/home_layout.h"
#include "screens/home/home_screen.h"
#include "screens/home/modal_host.h"
#include "screens/home/notes_sheet.h"
#include "screens/home/profile_dialogs.h"
#include "screens/home/stats_overlay.h"

#include <QScrollArea>
#include <QFileInfo>

HomeOverlays::HomeOverlays(HomeScreen* screen, FocusEngine& engine, AnkiReviewSource* anki, ProfileSharing* sharing,
                           const QString& notesFile, Hooks hooks, QObject* parent)
    : QObject(parent), _screen(screen), _engine(engine), _anki(anki), _hooks(std::move(hooks)) {
  _settings = std::make_unique<HomeSettings>(engine, sharing);
  _settings->showMessage = [this](const QString& text) {
    if (_hooks.showMessage) _hooks.showMessage(text);
  };
  // Resolves the path through existingFile and gives a size only for an existing regular file; an
  // empty resolution, a missing file or a directory all give none.
  _settings->soundFileSize = [](const QString& path) -> std::optional<qint64> {
    const QString file = home::existingFile(path);
    if (file.isEmpty()) return std::nullopt;
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile()) return std::nullopt;
    return info.size();
  };
  // Each settings change refills the open customize overlay's fields and redraws the pill, whose
  // queued flag may have changed.
  connect(_settings.get(), &HomeSettings::changed, this, [this] {
    if (customize()) customize()->refresh();
    _refreshPill();
  });

  HomeActions& a = screen->actions;
  a.customize = [this] { openCustomize(); };
  a.stats = [this] { openStats(); };
  a.profiles = [this] { openProfilePicker(); };

  if (!notesFile.isEmpty()) {
    _notes = new NotesSheet(screen, notesFile);
    _notes->onToggle = [this] { _screen->toggleNotes(); };
    _notes->onClose = [this] { _screen->closeNotes(); };
    screen->setNotesSheet(_notes);
    _notes->load();
  }
  // A toggle reports forGood as false and closeNotes reports true, so the sheet hears
  // closedForGood only on an explicit close.
  screen->onNotesChanged = [this](bool open, bool forGood) {
    // Opening the sheet closes the customize and statistics overlays.
    if (open) closeOverlays();
    else if (forGood && _notes) _notes->closedForGood();
  };

  connect(&engine, &FocusEngine::stateChanged, this, [this] { _onEngineState(); });
  connect(&engine, &FocusEngine::timerTickChanged, this, [this] {
    if (stats()) stats()->refresh();
  });
  _refreshPill();
}

HomeOverlays::~HomeOverlays() {
  // The screen's callback captures this, so it is cleared here; _screen is a QPointer, so a screen
  // that is already gone is skipped.
  if (_screen) _screen->onNotesChanged = nullptr;
}

CustomizeOverlay* HomeOverlays::customize() const { return _customize.data(); }
StatsOverlay* HomeOverlays::stats() const { return _stats.data(); }
// Only one profile dialog is held in _dialog at a time; the cast gives null when none is open or
// the open one is of another kind.
ProfileEditorDialog* HomeOverlays::profileEditor() const { return dynamic_cast<ProfileEditorDialog*>(_dialog.data()); }
ProfileImportDialog* HomeOverlays::profileImport() const { return dynamic_cast<ProfileImportDialog*>(_dialog.data()); }

void HomeOverlays::_onEngineState() {
  _refreshPill();
  if (customize()) customize()->refresh();
  if (stats()) stats()->refresh();
}

void HomeOverlays::_refreshPill() {
  if (!_screen) return;
  const FocusConfig& c = _engine.config();
  // A queued profile is one chosen to apply later; its presence alone sets the pill's queued look.
  const auto& queued = _settings->pendingProfileId();
  _screen->setProfilePill(profile_rules::pillLabel(c, queued), profile_rules::pillTooltip(c, queued), queued.has_value());
}

void HomeOverlays::syncControllers() { _settings->syncControllers(); }

void HomeOverlays::consumePendingProfile(std::function<void()> done) {
  // The pill is redrawn after the queued profile is applied, then the caller's callback runs, if
  // one was given.
  _settings->consumePendingProfile();
  _refreshPill();
  if (done) done();
}

void HomeOverlays::closeOverlays() {
  // Closing happens only while the host shows an overlay, so this is a no-op otherwise.
  if (_screen && _screen->modalHost()->overlay()) _screen->modalHost()->closeAll();
}

// A full-window overlay fades in over the screen and then hides the layers it covers, so they
// paint nothing while it shows; they are back at once as it fades out.
void HomeOverlays::_openOverlay(QWidget* overlay, const QString& name) {
  // Marking the overlay open first also brightens a dimmed screen before the fade starts.
  _screen->setOverlayOpen(true);
  ModalHost::Options options{.name = name, .fullWindow = true, .fade = true};
  options.shown = [this] {
    if (_screen) _screen->setCovered(true);
  };
  _screen->modalHost()->open(overlay, options, [this, overlay] {
    // Deleted later; a new one may open before that.
    if (_customize == overlay) _customize.clear();
    if (_stats == overlay) _stats.clear();
    if (!_screen) return;
    _screen->setCovered(false);
    _screen->setOverlayOpen(false);
  });
}

// ---- customize

void HomeOverlays::_playField(const QString& field, const QString& saved) {
  // A blank or whitespace-only field plays the saved path instead, so "  " with a saved file plays
  // the saved file.
  if (_hooks.playSound) _hooks.playSound(field.trimmed().isEmpty() ? saved : field);
}

void HomeOverlays::openCustomize() {
  // A second open is ignored while a customize overlay exists, and nothing opens without a screen.
  if (!_screen || customize()) return;
  _settings->openCustomize();
  CustomizeOverlay::Hooks h;
  h.close = [this] { closeOverlays(); };
  h.drag = [this] {
    if (_hooks.dragWindow) _hooks.dragWindow();
  };
  h.testWarning = [this] { _playField(_settings->fields.warningSound, _engine.config().warningSoundPath); };
  h.testFinish = [this] { _playField(_settings->fields.finishSound, _engine.config().sessionSoundPath); };
  h.openAllowedWords = [this] { openAllowedWords(); };
  h.browseSound = [this](QBTextController* field, const QString& label) {
    // The file picker answers later, so both QPointers let the callback do nothing if this object
    // has been destroyed; a cancelled pick (no path) also does nothing. The field takes the path
    // only when it still exists and the settings accept the sound.
    pickAudioFile([self = QPointer<HomeOverlays>(this), field = QPointer<QBTextController>(field), label](
                      std::optional<std::string> path) {
      if (!self || !path) return;
      const QString picked = toQString(*path);
      if (self->_settings->acceptPickedSound(picked, label) && field) field->setText(picked);
    });
  };
  h.browseBackground = [this] {
    pickImageFile([self = QPointer<HomeOverlays>(this)](std::optional<std::string> path) {
      // The background is only filled in while the customize overlay is still open.
      if (!self || !path || !self->customize()) return;
      self->customize()->background()->setText(toQString(*path));
    });
  };
  h.minimizeToWidgetChanged = [this](bool on, bool written) {
    // Only a setting that was actually written is passed on to the hook.
    if (written && _hooks.minimizeToWidgetChanged) _hooks.minimizeToWidgetChanged(on);
  };
  // The tab is passed by address, so the last chosen tab lives in this object and outlasts each
  // overlay.
  auto* overlay = new CustomizeOverlay(_screen, *_settings, &_customizeTab, std::move(h));
  _customize = overlay;
  _openOverlay(overlay, QStringLiteral("Customize"));
}

void HomeOverlays::openAllowedWords() {
  if (!_screen) return;
  // The dialog opens over the customize overlay; on close, the overlay refreshes so it shows the
  // edited word list.
  auto* dialog = new AllowedWordsDialog(*_settings, [this] { _screen->modalHost()->close(); });
  _screen->modalHost()->open(dialog, {.name = QStringLiteral("Allowed Words"), .maxWidth = 500, .dismissOnBarrierTap = true},
                             [this] {
                               if (customize()) customize()->refresh();
                             });
}

// ---- statistics

void HomeOverlays::openStats() {
  if (!_screen || stats()) return;
  StatsOverlay::Hooks h;
  h.close = [this] { closeOverlays(); };
  h.drag = [this] {
    if (_hooks.dragWindow) _hooks.dragWindow();
  };
  // The scope is passed by address like the customize tab, so the chosen scope is kept between
  // openings.
  auto* overlay = new StatsOverlay(_screen, _engine, *_settings, _anki, &_statsScope, std::move(h));
  _stats = overlay;
  _openOverlay(overlay, QStringLiteral("Stats"));
}

// ---- profiles

void HomeOverlays::_openDialog(QWidget* dialog, const ModalHost::Options& options, std::function<void()> closed) {
  _dialog = dialog;
  _screen->modalHost()->open(dialog, options, [this, dialog, closed = std::move(closed)] {
    // The pill is redrawn after any profile dialog closes, since select, edit or import may change
    // the queued profile.
    if (_dialog == dialog) _dialog.clear();  // it is deleted later
    _refreshPill();
    if (closed) closed();
  });
}

void HomeOverlays::openProfilePicker() {
  if (!_screen) return;
  // Works on a copy, so initialising profiles for display leaves the engine's configuration
  // untouched.
  FocusConfig c = _engine.config();
  c.ensureProfilesInitialized();
  ProfilePickerDialog::Hooks h;
  ModalHost* host = _screen->modalHost();
  h.close = [host] { host->close(); };
  // Each hook closes the picker before acting, so the next dialog opens once the picker is gone.
  h.select = [this, host](const QString& id) {
    host->close();
    _settings->selectProfile(id);
    _refreshPill();
  };
  h.edit = [this, host](const QString& id) {
    host->close();
    openProfileEditor(id);
  };
  h.add = [this, host] {
    host->close();
    openProfileEditor(std::nullopt);
  };
  h.import = [this, host] {
    host->close();
    openProfileImport();
  };
  auto* picker = new ProfilePickerDialog(c, _settings->pendingProfileId(), _engine.running(), std::move(h));
  _openDialog(picker, {.name = QStringLiteral("Switch profile"), .maxWidth = 460, .dismissOnBarrierTap = true});
}

void HomeOverlays::openProfileEditor(const std::optional<QString>& id) {
  if (!_screen) return;
  // An id that matches no profile opens nothing; no id opens the editor for a new profile.
  const FocusProfile* profile = id ? profile_rules::find(_engine.config(), *id) : nullptr;
  if (id && !profile) return;
  ModalHost* host = _screen->modalHost();
  auto* editor = new ProfileEditorDialog(*_settings, profile, {.close = [host] { host->close(); }});
  _openDialog(editor, {.name = profile ? QStringLiteral("Edit profile") : QStringLiteral("New profile"),
                       .maxWidth = 520, .dismissOnBarrierTap = true});
}

void HomeOverlays::openProfileImport() {
  // Nothing opens when the settings refuse to begin an import; each fresh import starts with empty
  // state and code.
  if (!_settings->beginImport()) return;
  _openImport(std::make_shared<ProfileImportState>(), std::make_shared<QString>());
}

void HomeOverlays::_openImport(std::shared_ptr<ProfileImportState> state, std::shared_ptr<QString> code) {
  if (!_screen) return;
  ModalHost* host = _screen->modalHost();
  ProfileImportDialog::Hooks h;
  h.close = [host] { host->close(); };
  h.pickReplacement = [this, state, code] { _pickReplacement(state, code); };
  auto* dialog = new ProfileImportDialog(*_settings, state, code, std::move(h));
  _openDialog(dialog, {.name = QStringLiteral("Import by code"), .maxWidth = 460, .dismissOnBarrierTap = true});
}

void HomeOverlays::_pickReplacement(std::shared_ptr<ProfileImportState> state, std::shared_ptr<QString> code) {
  // The replacement picker needs a previewed profile; without one, the import dialog stays as it
  // is.
  if (!_screen || !state->preview) return;
  ModalHost* host = _screen->modalHost();
  // Picking calls host->close(), whose close callback calls picked again with none; the flag makes
  // only the first call act. With an id picked, done becomes true, the host closes, and the second
  // call returns at once.
  auto done = std::make_shared<bool>(false);
  auto picked = [this, host, state, code, done](std::optional<QString> id) {
    if (*done) return;
    *done = true;
    host->close();
    // Back to the import dialog, unless the import went through.
    if (id && _settings->importProfile(*state->preview, id)) return;
    // Also reached with no id (dismissed) or a failed import, both of which return to the import
    // dialog with the same state and code.
    _openImport(state, code);
  };
  auto* dialog = new ReplaceProfileDialog(_engine.config(), state->preview->name, picked);
  _openDialog(dialog, {.name = QStringLiteral("Replace which profile?"), .maxWidth = 460, .dismissOnBarrierTap = true},
              [picked] { picked(std::nullopt); });
}
