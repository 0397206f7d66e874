/*
 * Builds the content of four profile dialogs from kit widgets and sends each user action back
 * through hooks or HomeSettings. The picker lists profiles with per-row select and edit callbacks
 * and offers add and import. The editor keeps its own copy of the name, lengths, allowed words and
 * share code, rebuilds the word chips and the share row after each change, and hands fields() to
 * HomeSettings on save, publish and delete. The import dialog reads and writes a
 * ProfileImportState and code string held in caller-supplied shared pointers, and refresh()
 * redraws from them. The replace dialog only reports the picked profile id, or none on cancel.
 */
#include "screens/home/profile_dialogs.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollArea>

#include "core/home_model/home_settings.h"
#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/qb_paint.h"
#include "kit/setting_rows.h"
#include "kit/stat_cards.h"
#include "screens/home/home_looks.h"

namespace {

// An underlined text that acts like a link.
class TextLink : public QBControl {
 public:
  // The height comes from the theme's profile-dialog look. The accessible name tracks the text so
  // the link is announced by its label.
  TextLink(QString text, std::function<void()> onTap) : _text(std::move(text)) {
    setOnClick(std::move(onTap));
    setFixedHeight(_look(QBTheme::of(this)).linkHeight);
    setAccessibleName(_text);
  }
  void setText(const QString& text) {
    // Equal text returns early, which skips a relayout and a repaint.
    if (text == _text) return;
    _text = text;
    setAccessibleName(text);
    // updateGeometry comes before the repaint because sizeHint depends on the text width, so a new
    // label can change how much room the layout gives the link.
    updateGeometry();
    refresh();
  }
  QSize sizeHint() const override {
    const QBTheme& t = QBTheme::of(this);
    // Width is the text measured in the link's own style plus 2 pixels. Height is the look's link
    // height, the same value the constructor fixes.
    return {int(QBText::width(_style(t), _text, this)) + 2, _look(t).linkHeight};
  }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    QBTextStyle s = _style(t);
    // Hovering only swaps inkSoft for ink. Size, weight and underline stay the same.
    if (hovered()) s.color = t.ink;
    QFont f = QBText::font(s, this);
    f.setUnderline(true);
    p.setFont(f);
    p.setPen(s.color);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, _text);
  }

 private:
  // Caption at weight 600 in soft ink. sizeHint and paintControl both use it, so measuring and
  // drawing use the same font.
  static QBTextStyle _style(const QBTheme& t) { return t.textStyles.caption.withWeight(600).withColor(t.inkSoft); }
  static const ProfileDialogLook& _look(const QBTheme& t) { return qbLookOf<ProfileDialogLook>(t); }
  QString _text;
};

// A bordered, rounded box around a row (the share row, the preview card, the replace list).
class BorderedBox : public QWidget {
 public:
  // WA_NoSystemBackground keeps Qt from painting a background first, so the corners outside the
  // rounded fill are left unpainted.
  BorderedBox() { setAttribute(Qt::WA_NoSystemBackground); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QBTheme& t = QBTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ProfileDialogLook& look = qbLookOf<ProfileDialogLook>(t);
    // The fill goes down first at the look's opacity and the outline is stroked over it, so the
    // fill never covers the border.
    p.fillPath(qbRoundedRect(QRectF(rect()), look.boxRadius), qbWithOpacity(t.surfaceSunken, look.boxFillOpacity));
    qbStrokeRoundedBox(p, QRectF(rect()), look.boxRadius, t.outline(), t.border);
  }
};

// A click-through icon in soft ink, used as the leading mark of the share row and beside each
// figure in the import preview.
class IconMark : public QWidget {
 public:
  explicit IconMark(QString icon, int size = 22) : _icon(std::move(icon)), _size(size) {
    // The widget is 4 pixels larger than the icon: 26 by 26 for the default 22, 18 by 18 for the
    // preview's 14. Mouse events pass through to the widget beneath.
    setFixedSize(size + 4, size + 4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    qbPaintIcon(p, QRectF(rect()), _icon, _size, QBTheme::of(this).inkSoft);
  }

 private:
  QString _icon;
  int _size;
};

// The copy button of the share row: a copy icon, a check while copied (cross-faded).
class CopyButton : public QBControl {
 public:
  explicit CopyButton(std::function<void()> onTap) {
    setOnClick(std::move(onTap));
    const int size = qbLookOf<ProfileDialogLook>(QBTheme::of(this)).copyButton;
    setFixedSize(size, size);
    setToolTip(QStringLiteral("Copy"));
    setAccessibleName(QStringLiteral("Copy"));
    // The animation is owned by this control, and each step triggers a repaint.
    _copied.setOwner(this, [this] { refresh(); });
  }
  void setCopied(bool copied) {
    // The animated value moves toward 1 (check) or 0 (copy icon) over the look's copyMs. The
    // tooltip switches at once.
    _copied.setTarget(copied ? 1 : 0, qbLookOf<ProfileDialogLook>(drawTheme()).copyMs);
    setToolTip(copied ? QStringLiteral("Copied!") : QStringLiteral("Copy"));
  }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    const ProfileDialogLook& look = qbLookOf<ProfileDialogLook>(t);
    const qreal v = _copied.value();
    p.fillPath(qbRoundedRect(box, look.copyRadius), hovered() ? t.surfaceSunken : t.surface);
    qbStrokeRoundedBox(p, box, look.copyRadius, t.outline(), t.border);
    // save and restore keep the opacity changes from reaching later painting.
    p.save();
    // The two icons cross-fade. At v = 0 only the copy icon shows, at full copyIcon size. At v = 1
    // only the check shows, also at full size. At v = 0.5 both draw at half opacity and 90 percent
    // size, so the copy icon shrinks while the check grows.
    p.setOpacity(1 - v);
    qbPaintIcon(p, box, QStringLiteral("content_copy"), look.copyIcon * (1 - 0.2 * v), t.inkSoft);
    p.setOpacity(v);
    qbPaintIcon(p, box, QString::fromLatin1(qbicon::check), look.copyIcon * (0.8 + 0.2 * v), t.success);
    p.restore();
  }

 private:
  QBAnimated<qreal> _copied{0};
};

// A row of the replace dialog: the name over the profile's figures.
class ReplaceRow : public QBControl {
 public:
  ReplaceRow(QString name, QString detail, std::function<void()> onTap)
      : _name(std::move(name)), _detail(std::move(detail)) {
    setOnClick(std::move(onTap));
    // Each row has the look's fixed height and stretches to the list's width.
    setFixedHeight(qbLookOf<ProfileDialogLook>(QBTheme::of(this)).replaceRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _hover.setOwner(this, [this] { refresh(); });
  }

 protected:
  void onStateChanged() override {
    // Each state change retargets the hover fade: 1 when hovered, 0 otherwise, over
    // replaceHoverMs.
    _hover.setTarget(hovered() ? 1 : 0, qbLookOf<ProfileDialogLook>(drawTheme()).replaceHoverMs);
    refresh();
  }
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    const qreal r = qbLookOf<ProfileDialogLook>(t).replaceRowRadius;
    // Nothing is filled while the fade is at 0. Otherwise the sunken color's alpha is scaled by
    // the fade value.
    if (_hover.value() > 0) p.fillPath(qbRoundedRect(box, r), qbScaleAlpha(t.surfaceSunken, _hover.value()));
    // Two lines, each inset 12 pixels per side. The name spans 6 to 26 pixels from the top and the
    // detail 26 to 44.
    QBText::draw(p, QRectF(box.left() + 12, box.top() + 6, box.width() - 24, 20), t.textStyles.bodyStrong, _name);
    QBText::draw(p, QRectF(box.left() + 12, box.top() + 26, box.width() - 24, 18), t.textStyles.caption, _detail);
  }

 private:
  QString _name, _detail;
  QBAnimated<qreal> _hover{0};
};

// Returns an empty paragraph view in caption style, tinted with the theme's danger color. The
// caller adds it to a layout and fills it with error text later.
QBTextView* dangerText() {
  return new QBTextView({}, [](const QBTheme& t) { return t.textStyles.caption.withColor(t.danger); }, QBTextOptions::paragraph());
}

}  // namespace

// ---- picker

ProfilePickerDialog::ProfilePickerDialog(const FocusConfig& config, const std::optional<QString>& queued, bool running,
                                         Hooks hooks) {
  auto* done = new SmallPanelButton(QStringLiteral("Done"), hooks.close);
  done->setAccessibleName(QStringLiteral("Done"));
  column()->addWidget(overlayRow({overlayHeading(QStringLiteral("PROFILES"), QStringLiteral("Switch profile")), nullptr,
                                  done}));
  // While the timer runs, a note says switching only queues. The rows still call select either
  // way.
  if (running)
    column()->addWidget(new QBTextView(
        QStringLiteral("Timer is running \u2014 switching now queues the new profile for the next session."),
        overlay_role::caption, QBTextOptions::paragraph()));
  auto* rows = new QWidget;
  auto* rl = overlayColumnLayout(rows, 8);
  for (const FocusProfile& p : config.profiles) {
    // Each row captures its own copy of the hook and the profile id, so a tap reports that row's
    // id. A row is marked active when its id equals activeProfileId, and queued when it equals
    // queued. An empty queued matches no row.
    auto* row = new ProfileRow({p.name, p.studyMinutes, p.breakMinutes, p.allowedTerms.size()},
                               p.id == config.activeProfileId, queued == p.id,
                               [select = hooks.select, id = p.id] { select(id); },
                               [edit = hooks.edit, id = p.id] { edit(id); });
    row->setAccessibleName(p.name);
    row->editButton()->setAccessibleName(QStringLiteral("Edit ") + p.name);
    rl->addWidget(row);
  }
  column()->addWidget(rows);
  QList<QWidget*> buttons;
  // Add profile appears only while profile_rules::canAdd allows it. Import is always offered, and
  // when adding is refused the note below says an import replaces a profile.
  if (profile_rules::canAdd(config))
    buttons << qbButton(qbbuttons::small(qbbuttons::primary), QStringLiteral("Add profile"), hooks.add,
                        QString::fromLatin1(qbicon::add));
  buttons << qbButton(qbbuttons::small(qbbuttons::ghost), QStringLiteral("Import"), hooks.import,
                      QStringLiteral("download"));
  auto* row = new QWidget;
  auto* hl = new QHBoxLayout(row);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(8);
  for (QWidget* b : buttons) hl->addWidget(b);
  hl->addStretch(1);
  column()->addWidget(row);
  if (!profile_rules::canAdd(config))
    column()->addWidget(new QBTextView(QStringLiteral("Maximum of 8 profiles \u2014 import will replace one."),
                                        overlay_role::caption, QBTextOptions::paragraph()));
}

// ---- editor

ProfileEditorDialog::ProfileEditorDialog(HomeSettings& settings, const FocusProfile* profile, Hooks hooks)
    : _settings(settings), _hooks(std::move(hooks)), _isNew(profile == nullptr) {
  // ProfileEditorFields::of derives the starting values from the config and from profile, which is
  // null for a new profile. The text fields get controllers parented to the dialog. Id, words and
  // share code are kept as dialog members.
  const ProfileEditorFields f = ProfileEditorFields::of(profile, settings.config());
  _id = f.id;
  // Kept apart from the editable name, so remove() passes the name the profile had when the dialog
  // opened, even after the field has been edited.
  _nameAtOpening = f.name;
  _terms = f.terms;
  _shareCode = f.shareCode;
  _name = new QBTextController(f.name, this);
  _study = new QBTextController(f.study, this);
  _break = new QBTextController(f.breakLength, this);
  _word = new QBTextController({}, this);
  _wordFocus = new QBFocusNode(this);
  // A single-shot 2-second timer. After a copy, the check shows until the timer fires, and then
  // the share row is rebuilt with the copy icon. A second copy restarts it, which pushes the reset
  // back by another 2 seconds.
  _copyTimer.setSingleShot(true);
  _copyTimer.setInterval(2000);
  connect(&_copyTimer, &QTimer::timeout, this, [this] {
    _copied = false;
    _refreshShareRow();
  });

  column()->addWidget(overlayHeading(QStringLiteral("PROFILE"), _isNew ? QStringLiteral("New profile")
                                                                        : QStringLiteral("Edit profile")));
  column()->addWidget(new QBTextView(QStringLiteral("Name"), overlay_role::bodyStrong));
  QuorbiTextField::Params name;
  name.hint = QStringLiteral("Profile name");
  column()->addWidget(new QuorbiTextField(_name, name));
  column()->addWidget(new QBTextView(QStringLiteral("Max 20 characters."), overlay_role::caption));

  // Builds a labeled, centered numeric field bound to the given controller. It is used twice, for
  // study and for break.
  auto minutes = [](const QString& label, QBTextController* c) {
    auto* box = new QWidget;
    auto* l = overlayColumnLayout(box, 6);
    l->addWidget(new QBTextView(label, overlay_role::bodyStrong));
    QuorbiTextField::Params p;
    p.numeric = true;
    p.textAlign = Qt::AlignHCenter;
    auto* field = new QuorbiTextField(c, p);
    field->setAccessibleName(label);
    l->addWidget(field);
    return box;
  };
  column()->addWidget(overlayRow({minutes(QStringLiteral("Study (min)"), _study),
                                  minutes(QStringLiteral("Break (min)"), _break)},
                                 12));

  column()->addWidget(new QBTextView(QStringLiteral("Allowed words"), overlay_role::bodyStrong));
  QuorbiTextField::Params word;
  word.hint = QStringLiteral("Add word or site...");
  word.focusNode = _wordFocus;
  // Enter in the word field and the Add button both go through addTerm.
  word.onSubmitted = [this](const QString&) { addTerm(); };
  auto* add = new SmallPanelButton(QStringLiteral("Add"), [this] { addTerm(); });
  add->setFixedWidth(qbLookOf<ProfileDialogLook>(QBTheme::of(this)).addButtonWidth);
  add->setAccessibleName(QStringLiteral("Add"));
  auto* wordRow = overlayRow({new QuorbiTextField(_word, word), add}, 8);
  wordRow->layout()->setAlignment(add, Qt::AlignVCenter);
  column()->addWidget(wordRow);
  auto* words = new QWidget;
  // A 6-pixel right margin keeps the chips off the scroll area's right edge.
  auto* wl = overlayColumnLayout(words, 0, QMargins(0, 0, 6, 0));
  _chips = new FlowBox(6);
  _noWords = new QBTextView(QStringLiteral("No words yet."), overlay_role::caption);
  wl->addWidget(_chips);
  wl->addWidget(_noWords);
  auto* scroll = overlayScrollArea(words);
  // The word list scrolls once its content passes 140 pixels, and its area never shrinks below 40.
  scroll->setMaximumHeight(140);
  scroll->setMinimumHeight(40);
  column()->addWidget(scroll);

  // Only an existing profile can be shared, and only while someone is signed in.
  if (!_isNew && settings.canShare()) {
    _shareRow = new BorderedBox;
    column()->addWidget(_shareRow);
  }

  QList<QWidget*> row;
  // Delete is offered only for an existing profile that is not active, and only when at least two
  // profiles exist. So neither the active profile nor a sole profile can be deleted from here.
  if (!_isNew && _id != settings.config().activeProfileId && settings.config().profiles.size() >= 2)
    row << qbButton(qbbuttons::small(qbbuttons::ghostDanger), QStringLiteral("Delete"), [this] { remove(); },
                    QStringLiteral("delete"));
  // A null entry marks where the loop below adds a stretch, which pushes Cancel and Save to the
  // right.
  row << nullptr;
  row << qbButton(qbbuttons::small(qbbuttons::ghost), QStringLiteral("Cancel"), [this] { _hooks.close(); });
  row << qbButton(qbbuttons::large(qbbuttons::small(qbbuttons::primary)), QStringLiteral("Save"), [this] { save(); },
                  QString::fromLatin1(qbicon::check));
  auto* buttons = new QWidget;
  auto* bl = new QHBoxLayout(buttons);
  bl->setContentsMargins(0, 4, 0, 0);
  bl->setSpacing(8);
  for (QWidget* w : row) {
    if (w) bl->addWidget(w);
    else bl->addStretch(1);
  }
  column()->addWidget(buttons);
  // Both refreshes run last, once _chips, _noWords and _shareRow exist. _shareRow may stay null.
  _refreshWords();
  _refreshShareRow();
}

// A snapshot of the current edits: the text fields exactly as typed, unparsed here, plus the
// dialog's word list and share code.
ProfileEditorFields ProfileEditorDialog::fields() const {
  return {_id, _name->text(), _study->text(), _break->text(), _terms, _shareCode};
}

void ProfileEditorDialog::addTerm() {
  // The input clears only when addAllowedTerm accepts the word, so a refused word stays for
  // correcting. Focus returns to the input either way, so several words can be typed in a row.
  if (addAllowedTerm(_terms, _word->text())) _word->setText({});
  _refreshWords();
  _wordFocus->requestFocus();
}

void ProfileEditorDialog::_refreshWords() {
  // Every chip is rebuilt from _terms on each change. A chip's remove callback captures its term
  // by value, removes the first equal entry, then rebuilds again.
  QList<QWidget*> chips;
  for (const QString& term : _terms) {
    auto* chip = new QBChip(term, [this, term] {
      _terms.removeOne(term);
      _refreshWords();
    });
    chip->setAccessibleName(term);
    chips << chip;
  }
  _chips->setItems(chips);
  // Only one of the placeholder and the chip flow is visible at a time.
  _noWords->setVisible(_terms.isEmpty());
  _chips->setVisible(!_terms.isEmpty());
}

void ProfileEditorDialog::save() {
  // The dialog closes only when HomeSettings accepts the save. Otherwise it stays open with the
  // edits intact.
  if (_settings.saveFromEditor(fields(), _isNew)) _hooks.close();
}

void ProfileEditorDialog::remove() {
  // The dialog closes only when HomeSettings reports the delete as done.
  if (_settings.deleteFromEditor(_id, _nameAtOpening)) _hooks.close();
}

void ProfileEditorDialog::publish() {
  // _busy blocks another publish or unpublish until the callback returns. The row is rebuilt at
  // once so the share button shows an ellipsis.
  if (_busy) return;
  _busy = true;
  _refreshShareRow();
  // When the callback runs, busy clears. The code is replaced only when one comes back, so an
  // empty result keeps the previous code.
  _settings.publish(fields(), this, [this](std::optional<QString> code) {
    _busy = false;
    if (code) _shareCode = code;
    _refreshShareRow();
  });
}

void ProfileEditorDialog::unpublish() {
  // Requires a current share code. The code is cleared only when HomeSettings reports success.
  if (_busy || !_shareCode) return;
  _busy = true;
  _refreshShareRow();
  _settings.unpublish(_id, *_shareCode, this, [this](bool ok) {
    _busy = false;
    if (ok) _shareCode.reset();
    _refreshShareRow();
  });
}

void ProfileEditorDialog::copyCode() {
  if (!_shareCode) return;
  // Puts the code on the system clipboard. The row then shows the check until _copyTimer fires.
  QGuiApplication::clipboard()->setText(*_shareCode);
  _copied = true;
  _copyTimer.start();
  _refreshShareRow();
}

void ProfileEditorDialog::_refreshShareRow() {
  // _shareRow exists only for an existing profile while sharing is allowed. Otherwise each refresh
  // does nothing.
  if (!_shareRow) return;
  // The old layout is deleted first so a new QHBoxLayout can be installed on the same widget. Old
  // children go through deleteLater because this runs from their own click handlers: Share,
  // Unshare and copy all end here.
  delete _shareRow->layout();
  for (QWidget* w : _shareRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->deleteLater();
  auto* l = new QHBoxLayout(_shareRow);
  l->setContentsMargins(14, 10, 10, 10);
  l->setSpacing(10);
  auto* texts = new QWidget;
  auto* tl = overlayColumnLayout(texts, 2);
  // Without a code the row invites sharing. With one, it shows the code, an Unshare link and the
  // copy button.
  if (!_shareCode) {
    l->addWidget(new IconMark(QStringLiteral("share")));
    tl->addWidget(new QBTextView(QStringLiteral("Share this profile"), overlay_role::bodyStrong));
    tl->addWidget(new QBTextView(QStringLiteral("Generate a share code anyone can use to import."),
                                  overlay_role::caption, QBTextOptions::paragraph()));
    l->addWidget(texts, 1);
    // While busy the button's label becomes an ellipsis, but the button stays enabled. publish()
    // itself ignores taps while busy.
    l->addWidget(qbButton(qbbuttons::small(qbbuttons::primary),
                          _busy ? QStringLiteral("\u2026") : QStringLiteral("Share"), [this] { publish(); },
                          QStringLiteral("share")));
  } else {
    l->addWidget(new IconMark(QStringLiteral("qr_code")));
    tl->addWidget(new QBTextView(QStringLiteral("Share code"), [](const QBTheme& t) { return t.textStyles.caption.withSize(11); }));
    tl->addWidget(new QBTextView(*_shareCode, [](const QBTheme& t) {
      return t.textStyles.bodyStrong.withSize(16).withSpacing(0.5).withHeight(1.2);
    }));
    auto* link = new TextLink(_busy ? QStringLiteral("\u2026") : QStringLiteral("Unshare"), [this] { unpublish(); });
    // Unlike the Share button, the link is disabled while busy.
    link->setEnabled(!_busy);
    tl->addWidget(link);
    l->addWidget(texts, 1);
    auto* copy = new CopyButton([this] { copyCode(); });
    // A fresh button starts at the copy icon and animates toward _copied. So if the row is rebuilt
    // during the copied period, the check fades in again.
    copy->setCopied(_copied);
    l->addWidget(copy);
  }
  // The row's height differs between the two states, so the dialog's geometry is recomputed.
  updateGeometry();
}

// ---- import

ProfileImportDialog::ProfileImportDialog(HomeSettings& settings, std::shared_ptr<ProfileImportState> state,
                                         std::shared_ptr<QString> code, Hooks hooks)
    : _settings(settings), _state(std::move(state)), _codeText(std::move(code)), _hooks(std::move(hooks)) {
  // The controller starts from the shared string and writes every edit back into it, so any other
  // holder of that shared_ptr sees the text as typed.
  _code = new QBTextController(*_codeText, this);
  connect(_code, &QBTextController::changed, this, [this] { *_codeText = _code->text(); });
  column()->addWidget(overlayHeading(QStringLiteral("PROFILE"), QStringLiteral("Import by code")));
  column()->addWidget(new QBTextView(QStringLiteral("Paste a profile share code (prof-\u2026) to preview and import."),
                                      overlay_role::caption, QBTextOptions::paragraph()));
  QuorbiTextField::Params p;
  p.hint = QStringLiteral("prof-xxxxxx");
  p.onSubmitted = [this](const QString&) { lookup(); };
  auto* field = new QuorbiTextField(_code, p);
  const ProfileDialogLook& look = qbLookOf<ProfileDialogLook>(QBTheme::of(this));
  field->setFixedHeight(look.codeFieldHeight);
  field->setAccessibleName(QStringLiteral("Share code"));
  // The button ignores taps while the shared state reports a lookup in flight.
  _lookup = new SmallPanelButton(QStringLiteral("Lookup"), [this] {
    if (!_state->busy) lookup();
  });
  _lookup->setFixedWidth(look.lookupButtonWidth);
  _lookup->setAccessibleName(QStringLiteral("Lookup"));
  auto* row = overlayRow({field, _lookup}, 8);
  row->layout()->setAlignment(_lookup, Qt::AlignVCenter);
  column()->addWidget(row);
  _error = dangerText();
  column()->addWidget(_error);
  _preview = new BorderedBox;
  // The preview box keeps this layout for good. refresh() empties and refills it.
  _previewLayout = overlayColumnLayout(_preview, 4, QMargins(14, 12, 14, 12));
  column()->addWidget(_preview);
  auto* buttons = overlayRow(
      {nullptr,
       qbButton(qbbuttons::small(qbbuttons::ghost), QStringLiteral("Cancel"), [this] { _hooks.close(); }),
       qbButton(qbbuttons::large(qbbuttons::small(qbbuttons::primary)), QStringLiteral("Import"),
                [this] { handleImport(); }, QStringLiteral("download"))},
      8);
  column()->addWidget(buttons);
  // The first refresh draws whatever the shared state already holds, so an error or preview set
  // earlier shows at once.
  refresh();
}

void ProfileImportDialog::lookup() {
  // The state runs the lookup through the settings' sharing service and calls refresh when done.
  // sharing() is dereferenced, so it must not be null here.
  _state->lookup(_code->text(), *_settings.sharing(), this, [this] { refresh(); });
}

void ProfileImportDialog::handleImport() {
  // Nothing happens without a preview. When no profile can be added, the replacement picker is
  // asked for, if that hook is set, and nothing is imported here. Otherwise the preview is
  // imported with std::nullopt as the second argument, and the dialog closes only on success.
  if (!_state->preview) return;
  if (!profile_rules::canAdd(_settings.config())) {
    if (_hooks.pickReplacement) _hooks.pickReplacement();
    return;
  }
  if (_settings.importProfile(*_state->preview, std::nullopt)) _hooks.close();
}

void ProfileImportDialog::refresh() {
  // Every part is redrawn from _state, so repeated calls are harmless.
  _lookup->setLabel(_state->busy ? QStringLiteral("\u2026") : QStringLiteral("Lookup"));
  _error->setText(_state->error.value_or(QString()));
  _error->setVisible(_state->error.has_value());
  // takeAt(0) until empty clears every old preview item. Widgets are scheduled with deleteLater
  // and layout items are deleted at once.
  while (QLayoutItem* item = _previewLayout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // With no preview the box is hidden, so an empty bordered box never shows.
  _preview->setVisible(_state->preview.has_value());
  if (const auto& p = _state->preview) {
    _previewLayout->addWidget(new QBTextView(p->name, [](const QBTheme& t) { return t.textStyles.bodyStrong.withSize(16).withWeight(800); }));
    _previewLayout->addWidget(new QBTextView(QStringLiteral("Created by ") + p->authorDisplayName, overlay_role::caption));
    // Pairs a 14-pixel icon with each figure: study minutes, break minutes, and the word count as
    // profile_rules::termCountText words it, ending with a null entry.
    auto* facts = overlayRow({new IconMark(QString::fromLatin1(qbicon::hourglass), 14),
                              new QBTextView(QString::number(p->studyMinutes) + QStringLiteral("m study"), overlay_role::caption),
                              new IconMark(QString::fromLatin1(qbicon::coffee), 14),
                              new QBTextView(QString::number(p->breakMinutes) + QStringLiteral("m break"), overlay_role::caption),
                              new IconMark(QStringLiteral("sell"), 14),
                              new QBTextView(profile_rules::termCountText(p->allowedTerms.size()), overlay_role::caption),
                              nullptr},
                             4);
    _previewLayout->addWidget(facts);
  }
  updateGeometry();
  // The parent panel re-lays out as well, since the preview can appear, vanish or change height.
  if (QWidget* panel = parentWidget()) panel->updateGeometry();
}

// ---- replace

ReplaceProfileDialog::ReplaceProfileDialog(const FocusConfig& config, const QString& importName,
                                           std::function<void(std::optional<QString>)> picked) {
  column()->addWidget(overlayHeading(QStringLiteral("PROFILES FULL"), QStringLiteral("Replace which profile?")));
  column()->addWidget(new QBTextView(QStringLiteral("Importing \"") + importName +
                                          QStringLiteral("\" will overwrite the profile you pick."),
                                      overlay_role::caption, QBTextOptions::paragraph()));
  auto* list = new QWidget;
  auto* ll = overlayColumnLayout(list, 0);
  // A rule goes between each pair of rows, so none comes before the first.
  for (qsizetype i = 0; i < config.profiles.size(); ++i) {
    const FocusProfile& p = config.profiles[i];
    if (i) ll->addWidget(overlayRule());
    // The active profile's name gets an " (active)" suffix. Each row reports its own id through
    // picked.
    auto* row = new ReplaceRow(p.name + (p.id == config.activeProfileId ? QStringLiteral(" (active)") : QString()),
                               profile_rules::replaceRowDetail(p), [picked, id = p.id] { picked(id); });
    row->setAccessibleName(p.name);
    ll->addWidget(row);
  }
  auto* scroll = overlayScrollArea(list);
  scroll->setMaximumHeight(320);
  // The minimum height allows 51 pixels per profile, capped at 320. For example, 4 profiles give
  // 204 and 8 give 320, the same as the maximum.
  scroll->setMinimumHeight(std::min<int>(320, int(config.profiles.size()) * 51));
  auto* box = new BorderedBox;
  overlayColumnLayout(box, 0, QMargins(4, 4, 4, 4))->addWidget(scroll);
  column()->addWidget(box);
  // Cancel reports std::nullopt through the same callback a pick uses.
  column()->addWidget(overlayRow(
      {nullptr, qbButton(qbbuttons::small(qbbuttons::ghost), QStringLiteral("Cancel"),
                         [picked] { picked(std::nullopt); })}));
}
