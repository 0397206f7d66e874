/*
 * Builds a settings overlay over a HomeSettings object, with three tabs: timer, Focus Guard and
 * media. Text fields use QBTextController objects bound to members of settings.fields, so typing
 * writes straight into the pending fields. Switches and chips call HomeSettings setters and then
 * refresh, which pushes the current fields and config back into the controls. Only the selected
 * tab's widgets exist at a time: a tab change discards the old scroll view and builds the new tab,
 * and refresh guards each tab's group of controls with a null check. Save closes the overlay only
 * when saveSettings succeeds. AllowedWordsDialog edits the pending allowed-terms list and rebuilds
 * its rows after each change.
 */
#include "screens/home/customize_overlay.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QScrollArea>

#include "core/home_model/home_settings.h"
#include "kit/buttons.h"
#include "kit/header_pill.h"
#include "kit/modal_panel.h"
#include "kit/qb_paint.h"
#include "kit/setting_rows.h"
#include "screens/home/home_looks.h"

namespace {

// Each label is both shown on its file row and passed to browseSound, so the browse hook receives
// the same text the row shows.
const QString kWarningLabel = QStringLiteral("Warning sound");
const QString kFinishLabel = QStringLiteral("Session complete sound");

// A switch in a tinted rounded box: icon, title, text and the switch at the end.
class SwitchBox : public QWidget {
 public:
  // Title, text and toggle are put into this box's layouts, which reparents them to the box.
  SwitchBox(QString icon, QBTextView* title, QBTextView* text, QBToggle* toggle) : _icon(std::move(icon)) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QWidget;
    auto* c = overlayColumnLayout(column, 2);
    c->addWidget(title);
    c->addWidget(text);
    auto* row = new QHBoxLayout(this);
    // The left margin is the strip the icon is painted into, which is why setIcon repaints only
    // that width.
    const QBSwitchBoxLook& look = QBTheme::of(this).switches.box;  // the same in every look
    row->setContentsMargins(QMarginsF(look.left, look.top, look.right, look.bottom).toMargins());
    row->setSpacing(static_cast<int>(look.gap));
    row->addWidget(column, 1);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
  }
  void setIcon(const QString& icon) {
    if (icon == _icon) return;
    _icon = icon;
    // Repaints only the left strip, from x 0 to the box's left margin, the part that holds the
    // icon.
    update(QRect(0, 0, static_cast<int>(QBTheme::of(this).switches.box.left), height()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QBSwitchBoxLook& look = QBTheme::of(this).switches.box;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(qbRoundedRect(QRectF(rect()), look.radius), look.fill);
    qbStrokeRoundedBox(p, QRectF(rect()), look.radius, look.outlineWidth, look.outline);
    // The icon slot starts at iconLeft, is iconSlot wide and spans the box's full height.
    qbPaintIcon(p, QRectF(look.iconLeft, 0, look.iconSlot, height()), _icon, look.iconSize, look.icon);
  }

 private:
  QString _icon;
};

// Paragraph options let long captions wrap across lines.
QBTextView* wrapped(const QString& text, QBStyleOf role) {
  return new QBTextView(text, std::move(role), QBTextOptions::paragraph());
}

// Draws a child at 45 % and keeps input from it while `off`.
QGraphicsOpacityEffect* fadeWhenOff(QWidget* w) {
  auto* fade = new QGraphicsOpacityEffect(w);
  fade->setOpacity(0.45);
  // The effect starts disabled, so the widget draws at full opacity until setOff turns the fade
  // on.
  fade->setEnabled(false);
  w->setGraphicsEffect(fade);
  return fade;
}

void setOff(QWidget* w, QGraphicsOpacityEffect* fade, bool off) {
  if (!w || !fade) return;
  fade->setEnabled(off);
  // Disabling the widget also disables its children, so the faded part takes no clicks.
  w->setEnabled(!off);
}

}  // namespace

QSize CustomizeOverlay::panelSize(QSize w) {
  // Leaves 24 px on each side and clamps width to 360..640 and height to 520..580; for example,
  // 900x700 gives 640x580, and 500x500 gives 452x520.
  return {std::clamp(w.width() - 48, 360, 640), std::clamp(w.height() - 48, 520, 580)};
}

CustomizeOverlay::CustomizeOverlay(QWidget* screen, HomeSettings& settings, CustomizeTab* tab, Hooks hooks)
    : FullOverlay(screen, [](QSize w) { return QList<QSize>{panelSize(w)}; }, 0),
      _settings(settings),
      _tab(tab),
      _hooks(std::move(hooks)) {
  setObjectName(QStringLiteral("customizeOverlay"));
  onDrag = _hooks.drag;
  // The controllers are parented to the overlay rather than to a tab, so their text survives each
  // tab rebuild.
  _study = new QBTextController({}, this);
  _break = new QBTextController({}, this);
  _grace = new QBTextController({}, this);
  _limit = new QBTextController({}, this);
  _warning = new QBTextController({}, this);
  _finish = new QBTextController({}, this);
  _background = new QBTextController({}, this);
  // Each binding copies a controller's text into one member of settings.fields, and refresh copies
  // it back the other way.
  _bind(_study, &CustomizeFields::study);
  _bind(_break, &CustomizeFields::breakLength);
  _bind(_grace, &CustomizeFields::grace);
  _bind(_limit, &CustomizeFields::soundLimit);
  _bind(_warning, &CustomizeFields::warningSound);
  _bind(_finish, &CustomizeFields::finishSound);
  _bind(_background, &CustomizeFields::background);

  auto* body = new ClosablePanelBody(QStringLiteral("Close customize"), [this] { _hooks.close(); });
  auto* column = overlayColumnLayout(body, 12, QMargins(24, 22, 24, 18));
  column->addWidget(overlayHeading(QStringLiteral("CUSTOMIZE"), QStringLiteral("Make it yours")));
  _tabs = new SegmentedTabBar(*_tab, [this](CustomizeTab t) { selectTab(t); });
  column->addWidget(_tabs);
  _tabHolder = new QWidget;
  _tabHolder->setAttribute(Qt::WA_NoSystemBackground);
  // _showTab later reaches this column through _tabHolder->layout() to add each tab's scroll view.
  auto* holder = overlayColumnLayout(_tabHolder, 0);
  (void)holder;
  column->addWidget(_tabHolder, 1);
  column->addWidget(overlayRule());

  auto* testWarning = qbButton(qbbuttons::secondary, QStringLiteral("Test warning"), [this] { _hooks.testWarning(); },
                               QStringLiteral("volume_up"));
  auto* testFinish = qbButton(qbbuttons::secondary, QStringLiteral("Test finish"), [this] { _hooks.testFinish(); },
                              QStringLiteral("pets"));
  auto* cancel = qbButton(qbbuttons::ghost, QStringLiteral("Cancel"), [this] { _hooks.close(); });
  auto* save = qbButton(qbbuttons::primary, QStringLiteral("Save changes"), [this] {
    // When saving fails, the overlay stays open with the edits still in place.
    if (_settings.saveSettings()) _hooks.close();
  }, QStringLiteral("save"));
  // The panel's inner width, 48 less than the panel, decides the button layout, and only at
  // construction. For example, a 700-wide screen gives a 640 panel with 592 inner, so one row; a
  // 560-wide screen gives 512 with 464 inner, so two rows.
  const bool wide = panelSize(screen->size()).width() - 48 >= 540;
  if (wide) {
    column->addWidget(overlayRow({testWarning, testFinish, nullptr, cancel, save}, 8));
  } else {
    column->addWidget(overlayRow({nullptr, cancel, save}, 8));
    column->addWidget(overlayRow({testWarning, testFinish, nullptr}, 8));
  }
  setPanels({new QBModalPanel(body)});
  _showTab();
  refresh();
}

void CustomizeOverlay::_bind(QBTextController* controller, QString CustomizeFields::* field) {
  _bound.append({controller, field});
  // Every change signal writes through at once; the edits sit in settings.fields until Save or
  // Cancel.
  connect(controller, &QBTextController::changed, this,
          [this, controller, field] { _settings.fields.*field = controller->text(); });
}

void CustomizeOverlay::selectTab(CustomizeTab tab) {
  // Choosing the tab already shown returns early, keeping its scroll position. Otherwise the new
  // choice is written through _tab, storage the overlay shares with its creator.
  if (tab == *_tab) return;
  *_tab = tab;
  _tabs->setSelected(tab);
  _showTab();
  refresh();
}

void CustomizeOverlay::_showTab() {
  // A tab opens scrolled to the top: its scroll view is made anew.
  if (_tabContent) {
    // deleteLater keeps the old scroll view alive until control returns to the event loop; hiding
    // it first keeps it from showing beside the new one meanwhile.
    _tabContent->hide();
    _tabContent->deleteLater();
  }
  // Any tab other than media or Focus Guard builds the timer tab.
  QWidget* card = *_tab == CustomizeTab::media        ? _mediaTab()
                  : *_tab == CustomizeTab::focusGuard ? _guardTab()
                                                      : _timerTab();
  auto* inner = new QWidget;
  auto* l = overlayColumnLayout(inner, 0, QMargins(0, 0, 6, 0));
  l->addWidget(card);
  l->addStretch(1);
  _tabContent = overlayScrollArea(inner, _tabHolder);
  _tabHolder->layout()->addWidget(_tabContent);
  _tabContent->show();
}

QWidget* CustomizeOverlay::_timerTab() {
  auto* rows = new QWidget;
  auto* l = overlayColumnLayout(rows, 10);
  l->addWidget(new NumberRow(QStringLiteral("Study length"), QStringLiteral("A focus block before a break"), _study,
                             QStringLiteral("minutes"), 1));
  l->addWidget(overlayRule());
  l->addWidget(new NumberRow(QStringLiteral("Break length"), QStringLiteral("Time to stretch, sip, breathe"), _break,
                             QStringLiteral("minutes"), 1));
  l->addWidget(overlayRule());
  l->addWidget(new NumberRow(QStringLiteral("Grace period"), QStringLiteral("Wander time before a nudge"), _grace,
                             QStringLiteral("seconds"), 0));
  return new SettingCard(QStringLiteral("Timer"), rows, _tabHolder);
}

QWidget* CustomizeOverlay::_guardTab() {
  // The switches start from the current config, and refresh keeps them in step afterwards.
  const FocusConfig& c = _settings.config();
  auto* rows = new QWidget;
  auto* l = overlayColumnLayout(rows, 12);
  const QBToggle::ColorOf on = QBToggle::settingColor;

  // The comma operator runs setGuard and then refresh.
  _guard = new QBToggle(c.monitorEnabled, [this](bool v) { _settings.setGuard(v), refresh(); }, on);
  _guard->setAccessibleName(QStringLiteral("Focus Guard"));
  // Title, text and icon start empty, and refresh fills them according to monitorEnabled.
  _guardTitle = new QBTextView({}, overlay_role::bodyStrong);
  _guardText = wrapped({}, overlay_role::caption);
  auto* guardBox = new SwitchBox({}, _guardTitle, _guardText, _guard);
  _guardBox = guardBox;
  l->addWidget(guardBox);

  _widget = new QBToggle(c.minimizeToWidget, [this](bool v) {
    // The hook receives the new value together with what setMinimizeToWidget returned, so it knows
    // whether the write happened.
    const bool written = _settings.setMinimizeToWidget(v);
    if (_hooks.minimizeToWidgetChanged) _hooks.minimizeToWidgetChanged(v, written);
    refresh();
  }, on);
  _widget->setAccessibleName(QStringLiteral("Minimize to widget"));
  l->addWidget(new SwitchBox(QStringLiteral("picture_in_picture"),
                             new QBTextView(QStringLiteral("Minimize to widget"), overlay_role::bodyStrong),
                             wrapped(QStringLiteral("Show the compact timer when Quorbi Focus is minimized."),
                                     overlay_role::caption),
                             _widget));

  // The pill's text starts empty, and _refreshTerms sets both its visibility and its count.
  _termsPill = new QBHeaderPill(QString::fromLatin1(qbicon::check), {}, false);
  l->addWidget(overlayRow({new QBTextView(QStringLiteral("Allowed words & sites"), overlay_role::heading), _termsPill,
                           nullptr}));
  l->addWidget(wrapped(
      QStringLiteral("Browser windows whose titles include any of these count as on-task. Anki always counts."),
      overlay_role::caption));
  _chips = new FlowBox(6);
  // Because this differs from every list, including an empty one, the first _refreshTerms always
  // builds the chips and the add chip.
  _chipTerms = {QStringLiteral("\n")};  // never a list of words: the first refresh fills the chips
  l->addWidget(_chips);

  _smart = new QBToggle(c.smartContextEnabled, [this](bool v) { _settings.setSmartContext(v), refresh(); }, on);
  _smart->setAccessibleName(QStringLiteral("Smart context"));
  l->addWidget(new SwitchBox(
      QStringLiteral("auto_awesome"), new QBTextView(QStringLiteral("Smart context"), overlay_role::bodyStrong),
      wrapped(QStringLiteral("Trust pages whose title or URL contains terms from your field(s) of study. Catches "
                             "study material the allow-list misses."),
              overlay_role::caption),
      _smart));

  _fieldBlock = new QWidget;
  // The 30 px left indent sets the field choices under the Smart context switch.
  auto* fb = overlayColumnLayout(_fieldBlock, 6, QMargins(30, 0, 0, 0));
  fb->addWidget(new QBTextView(QStringLiteral("Field of study"), overlay_role::heading));
  fb->addWidget(wrapped(QStringLiteral("Pick one or more \u2014 Quorbi Focus checks each page against the "
                                       "vocabularies you've selected."),
                        overlay_role::caption));
  // Chips start unselected, and refresh marks them from smartContextFields.
  _medicine = new SmartContextFieldChip(QStringLiteral("Medicine"), false, [this] {
    _settings.toggleContextField(QStringLiteral("medicine"));
    refresh();
  });
  _law = new SmartContextFieldChip(QStringLiteral("Law"), false, [this] {
    _settings.toggleContextField(QStringLiteral("law"));
    refresh();
  });
  _medicine->setAccessibleName(QStringLiteral("Medicine"));
  _law->setAccessibleName(QStringLiteral("Law"));
  auto* fields = new FlowBox(6);
  fields->setItems({_medicine, _law});
  fb->addWidget(fields);
  // The fade covers the whole field block, and refresh turns it on while smart context is off.
  _fieldFade = fadeWhenOff(_fieldBlock);
  l->addWidget(_fieldBlock);
  return new SettingCard(QStringLiteral("Focus Guard"), rows, _tabHolder);
}

QWidget* CustomizeOverlay::_mediaTab() {
  const FocusConfig& c = _settings.config();
  auto* rows = new QWidget;
  auto* l = overlayColumnLayout(rows, 12);
  _quorbi = new QBToggle(c.quorbiMode, [this](bool v) { _settings.setQuorbiMode(v), refresh(); });
  _quorbi->setAccessibleName(QStringLiteral("Quorbi mode"));
  l->addWidget(new AppearanceRow(QStringLiteral("Quorbi mode"),
                                 QStringLiteral("Illustrated wallpaper, chunky outlines, soft shadows. Light only."),
                                 _quorbi));
  // Any theme mode other than "linenDark" shows as light.
  _lightDark = new LightDarkSegmented(c.themeMode == QLatin1String("linenDark") ? QStringLiteral("dark")
                                                                                 : QStringLiteral("light"),
                                      [this](const QString& v) {
                                        _settings.setDarkTheme(v == QLatin1String("dark"));
                                        refresh();
                                      });
  _lightDark->setAccessibleName(QStringLiteral("Theme"));
  // refresh passes these two to setOff, fading and disabling the light and dark choice while
  // Quorbi mode is on.
  _themeChoice = _lightDark;
  _themeFade = fadeWhenOff(_lightDark);
  // The subtitle follows the Quorbi switch, so the row draws it from a label of its own.
  _themeSubtitle = new QBTextView({}, overlay_role::caption);
  auto* themeRow = new QWidget;
  auto* tr = new QHBoxLayout(themeRow);
  tr->setContentsMargins(0, 4, 0, 4);
  auto* themeText = new QWidget;
  auto* tt = overlayColumnLayout(themeText, 2);
  tt->addWidget(new QBTextView(QStringLiteral("Theme"), overlay_role::bodyStrong));
  tt->addWidget(_themeSubtitle);
  tr->addWidget(themeText, 1);
  tr->addWidget(_lightDark);
  l->addWidget(themeRow);
  l->addWidget(overlayRule());
  // The second callback puts the row back to a bundled sound path.
  l->addWidget(new FileRow(kWarningLabel, _warning, [this] { _hooks.browseSound(_warning, kWarningLabel); },
                           [this] { _warning->setText(QStringLiteral("assets/piano-alert.wav")); }));
  l->addWidget(new FileRow(kFinishLabel, _finish, [this] { _hooks.browseSound(_finish, kFinishLabel); },
                           [this] { _finish->setText(QStringLiteral("assets/cat-meow.wav")); }));
  // Here the reset empties the path, which the row's caption calls the default painted scene.
  l->addWidget(new FileRow(QStringLiteral("Background"), _background, [this] { _hooks.browseBackground(); },
                           [this] { _background->setText({}); },
                           QStringLiteral("Leave empty for the default painted scene, or browse to a custom image.")));
  l->addWidget(new NumberRow(QStringLiteral("Custom sound limit"), std::nullopt, _limit, QStringLiteral("MB"), 1));
  return new SettingCard(QStringLiteral("Media"), rows, _tabHolder);
}

void CustomizeOverlay::_refreshTerms() {
  // Returns at once until the Focus Guard tab has built its chip box.
  if (!_chips) return;
  const QStringList& terms = _settings.pendingTerms;
  if (_termsPill) {
    // The pill is hidden with no terms; otherwise it counts them, so three terms read "3 allowed".
    _termsPill->setVisible(!terms.isEmpty());
    _termsPill->setContent(QString::fromLatin1(qbicon::check), QString::number(terms.size()) + QStringLiteral(" allowed"));
  }
  // Chips are rebuilt only when the list changed, so a refresh after an unrelated switch keeps the
  // same chip widgets.
  if (terms == _chipTerms) return;
  _chipTerms = terms;
  QList<QWidget*> chips;
  for (qsizetype i = 0; i < terms.size(); ++i) {
    // Each chip removes the term at the index it was built with; the size check keeps a stale
    // index from reaching past the list's end.
    auto* chip = new QBChip(terms[i], [this, i] {
      if (i < _settings.pendingTerms.size()) _settings.pendingTerms.removeAt(i);
      refresh();
    });
    chip->setAccessibleName(terms[i]);
    chips << chip;
  }
  // The add chip always ends the row, even when there are no terms.
  auto* add = new QBChipAdd([this] { _hooks.openAllowedWords(); });
  add->setAccessibleName(QStringLiteral("Add"));
  chips << add;
  _chips->setItems(chips);
}

void CustomizeOverlay::refresh() {
  // A controller is set only when its text differs from the field, so fields already in step are
  // left alone.
  for (const auto& [controller, field] : _bound) {
    const QString& text = _settings.fields.*field;
    if (controller->text() != text) controller->setText(text);
  }
  const FocusConfig& c = _settings.config();
  if (_guard) {
    _guard->setValue(c.monitorEnabled);
    _guardTitle->setText(c.monitorEnabled ? QStringLiteral("Guard follows Study timer")
                                          : QStringLiteral("Pomodoro timer only"));
    _guardText->setText(c.monitorEnabled ? QStringLiteral("Window nudges turn on during Study sessions.")
                                         : QStringLiteral("Window nudges are paused."));
    // _guardBox holds the SwitchBox built in _guardTab, so the cast matches. It shows the shield
    // icon while the guard is on and the timer icon while it is off.
    static_cast<SwitchBox*>(_guardBox.data())->setIcon(c.monitorEnabled ? QString::fromLatin1(qbicon::shield) : QString::fromLatin1(qbicon::timer));
  }
  if (_widget) _widget->setValue(c.minimizeToWidget);
  if (_smart) {
    _smart->setValue(c.smartContextEnabled);
    // The field block is faded and disabled while smart context is off.
    setOff(_fieldBlock, _fieldFade, !c.smartContextEnabled);
    _medicine->setSelected(c.smartContextFields.contains(QStringLiteral("medicine")));
    _law->setSelected(c.smartContextFields.contains(QStringLiteral("law")));
  }
  _refreshTerms();
  if (_quorbi) {
    _quorbi->setValue(c.quorbiMode);
    _lightDark->setValue(c.themeMode == QLatin1String("linenDark") ? QStringLiteral("dark") : QStringLiteral("light"));
    // The light and dark choice is disabled while Quorbi mode is on, matching the subtitle set
    // next.
    setOff(_themeChoice, _themeFade, c.quorbiMode);
    _themeSubtitle->setText(c.quorbiMode ? QStringLiteral("Locked to light while Quorbi mode is on.")
                                         : QStringLiteral("Match your system, or pick a side."));
  }
}

// ---- Allowed Words

AllowedWordsDialog::AllowedWordsDialog(HomeSettings& settings, std::function<void()> done) : _settings(settings) {
  // The input controller is parented to the dialog and outlives each rebuild of the rows.
  _input = new QBTextController({}, this);
  auto* doneButton = new SmallPanelButton(QStringLiteral("Done"), std::move(done));
  doneButton->setAccessibleName(QStringLiteral("Done"));
  column()->addWidget(overlayRow({new QBTextView(QStringLiteral("Allowed Words"), overlay_role::title), nullptr,
                                  doneButton}));
  _count = new QBTextView({}, overlay_role::caption);
  column()->addWidget(_count);
  QuorbiTextField::Params field;
  field.hint = QStringLiteral("Add word or site...");
  // Pressing Enter in the field adds the term, just as the Add button does.
  field.onSubmitted = [this](const QString&) { addTerm(); };
  auto* input = new QuorbiTextField(_input, field);
  const CustomizeLook& look = qbLookOf<CustomizeLook>(QBTheme::of(this));
  input->setFixedHeight(look.wordFieldHeight);
  auto* add = new SmallPanelButton(QStringLiteral("Add"), [this] { addTerm(); });
  add->setFixedWidth(look.addButtonWidth);
  add->setAccessibleName(QStringLiteral("Add"));
  auto* row = overlayRow({input, add}, 8);
  row->layout()->setAlignment(add, Qt::AlignVCenter);
  column()->addWidget(row);
  _list = new QWidget;
  _rows = overlayColumnLayout(_list, 0, QMargins(12, 4, 12, 4));
  auto* scroll = overlayScrollArea(_list);
  // The word list scrolls once it is taller than 300 px and never shrinks below 60.
  scroll->setMaximumHeight(300);
  scroll->setMinimumHeight(60);
  auto* box = new QBCard(&QBCardLooks::option);
  overlayColumnLayout(box, 0, QMargins(2, 2, 2, 2))->addWidget(scroll);
  column()->addWidget(box);
  refresh();
}

void AllowedWordsDialog::addTerm() {
  // The input is cleared only when addAllowedTerm reports the term added; otherwise its text stays
  // for editing.
  if (addAllowedTerm(_settings.pendingTerms, _input->text())) _input->setText({});
  refresh();
  // The rows are rebuilt and changed is emitted on every attempt, whether or not a term was added.
  Q_EMIT _settings.changed();
}

void AllowedWordsDialog::refresh() {
  const QStringList& terms = _settings.pendingTerms;
  const CustomizeLook& look = qbLookOf<CustomizeLook>(QBTheme::of(this));
  _count->setText(QString::number(terms.size()) + QStringLiteral(" study words or sites"));
  // Every old row is taken out of the layout and its widget deleted later, and the rows are then
  // rebuilt from the list.
  while (QLayoutItem* item = _rows->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (terms.isEmpty()) {
    _rows->addWidget(new QBTextView(QStringLiteral("No words yet."), overlay_role::caption));
  }
  for (qsizetype i = 0; i < terms.size(); ++i) {
    // A rule goes between rows, never before the first.
    if (i) _rows->addWidget(overlayRule());
    const QString word = terms[i];
    // Removal is by word, not index, and drops the first equal entry, so it still finds the term
    // if the list shifted after the rows were built.
    auto* remove = new QuorbiIconButton(QuorbiButtonKind::secondary, QString::fromLatin1(qbicon::close),
                                        QStringLiteral("Remove"), [this, word] {
                                          _settings.pendingTerms.removeOne(word);
                                          refresh();
                                          Q_EMIT _settings.changed();
                                        });
    remove->setFixedSize(look.removeButton, look.removeButton);
    remove->setAccessibleName(QStringLiteral("Remove ") + word);
    auto* text = new QBTextView(word, overlay_role::bodyStrong);
    auto* line = overlayRow({text, remove}, 8);
    line->setFixedHeight(look.wordLineHeight);
    _rows->addWidget(line);
  }
  // The list's height changes with the number of rows, so the layout is asked to size it again.
  updateGeometry();
}
