#pragma once
// The customize overlay: the settings screen of the main window, with its Timer, Guard and
// Media tabs. Text fields hold pending values until "Save changes"; switches write at once. It
// shows HomeSettings and updates its controls in place on every refresh.

#include <QPointer>
#include <functional>

#include "core/home_model/settings_form.h"
#include "kit/form_controls.h"
#include "screens/home/overlay_parts.h"

class FlowBox;
class HomeSettings;
class QBHeaderPill;
class QBToggle;
class LightDarkSegmented;
class SegmentedTabBar;
class SmartContextFieldChip;
class QGraphicsOpacityEffect;

class CustomizeOverlay : public FullOverlay {
 public:
  struct Hooks {
    std::function<void()> close, drag, testWarning, testFinish, openAllowedWords;
    std::function<void(QBTextController* field, const QString& label)> browseSound;
    std::function<void()> browseBackground;
    std::function<void(bool on, bool written)> minimizeToWidgetChanged;
  };
  // `tab` is kept by the caller between openings.
  CustomizeOverlay(QWidget* screen, HomeSettings& settings, CustomizeTab* tab, Hooks hooks);

  // Shows the settings' pending values and the saved switches; unchanged controls keep their
  // state (and a focused field its caret).
  void refresh();
  void selectTab(CustomizeTab tab);
  CustomizeTab tab() const { return *_tab; }

  // The pending text of each field.
  QBTextController* study() const { return _study; }
  QBTextController* breakLength() const { return _break; }
  QBTextController* grace() const { return _grace; }
  QBTextController* soundLimit() const { return _limit; }
  QBTextController* warningSound() const { return _warning; }
  QBTextController* finishSound() const { return _finish; }
  QBTextController* background() const { return _background; }

  static QSize panelSize(QSize window);

 private:
  QWidget* _timerTab();
  QWidget* _guardTab();
  QWidget* _mediaTab();
  void _showTab();
  void _bind(QBTextController* controller, QString CustomizeFields::* field);
  void _refreshTerms();

  HomeSettings& _settings;
  CustomizeTab* _tab;
  Hooks _hooks;
  QBTextController *_study, *_break, *_grace, *_limit, *_warning, *_finish, *_background;
  QList<std::pair<QBTextController*, QString CustomizeFields::*>> _bound;
  SegmentedTabBar* _tabs = nullptr;
  QWidget* _tabHolder = nullptr;
  QWidget* _tabContent = nullptr;
  // The live controls of the tab shown (null when another tab shows).
  QPointer<QWidget> _guardBox;
  QPointer<QBToggle> _guard, _widget, _smart, _quorbi;
  QPointer<QBTextView> _guardTitle, _guardText, _themeSubtitle;
  QPointer<QBHeaderPill> _termsPill;
  QPointer<FlowBox> _chips;
  QStringList _chipTerms;
  QPointer<SmartContextFieldChip> _medicine, _law;
  QPointer<QWidget> _fieldBlock, _themeChoice;
  QPointer<QGraphicsOpacityEffect> _fieldFade, _themeFade;
  QPointer<LightDarkSegmented> _lightDark;
  QPointer<QWidget> _footer;
};

// The Allowed Words dialog: the pending words of the customize overlay, added and removed.
class AllowedWordsDialog : public DialogContent {
 public:
  AllowedWordsDialog(HomeSettings& settings, std::function<void()> done);
  QBTextController* input() const { return _input; }
  void addTerm();
  void refresh();

 private:
  HomeSettings& _settings;
  QBTextController* _input;
  QBTextView* _count;
  QWidget* _list;
  QBoxLayout* _rows;
};
