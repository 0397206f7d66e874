#pragma once
// The main panel of the full layout, drawn on the kit's frost card: the header with the guard
// pill, the mode pills, the place kept for the big timer, the progress block, the button row
// and the footer with the status line. Its controls live as long as it does and follow the
// state it is given.

#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "core/config/focus_config.h"
#include "screens/home/home_layout.h"
#include "screens/home/home_state.h"

class QBHeaderPill;
class QBSlimProgress;
class QGraphicsOpacityEffect;
class QuorbiButton;
class QuorbiIconButton;

class MainPanelView : public QWidget {
 public:
  // `actions` outlives the panel; each button runs the action set when it is pressed.
  explicit MainPanelView(const HomeActions* actions, QWidget* parent = nullptr);

  void setState(const HomeTimerState& state, const FocusConfig& config);
  // The status line alone changed (a countdown): repaints that line.
  void setStatus(const QString& status);
  // The clock tick's progress; repaints the progress block alone.
  void setProgress(double progress);
  // 1 bright .. 0 faded out with the dimming; nearly invisible controls take no pointer.
  void setFade(double opacity);

  // The group indicator at the header's right end, after the guard pill; null removes it.
  // The panel owns it from now on.
  void setGroupIndicator(QWidget* indicator);
  QWidget* groupIndicator() const { return _groupIndicator; }

  // The profile pill: the active profile, or "→ " and the one queued (then highlighted).
  void setProfilePill(const QString& label, const QString& tooltip, bool queued);

  // How many icon buttons follow the primary button now.
  int iconButtonCount() const;
  // Places the panel's parts; `rects` in the coordinates the panel itself is placed by.
  void setRects(const home::MainPanelRects& rects);
  // The timer's slot in the panel's coordinates.
  QRectF slot() const { return _r.slot; }
  // The shown buttons of the row, the primary one first.
  QList<QWidget*> buttons() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _placeControls();
  void _placeHeader();
  void _paintStatus(QPainter& p);
  // Repaints what of `area` is in view.
  void _updateShown(const QRectF& area);
  // The caption line under the progress bar.
  QRectF _captionBox() const;

  HomeTimerState _state;
  FocusConfig _config;
  double _progress = 0;
  double _fade = 1;
  home::MainPanelRects _r;
  qreal _titlesRight = 0;  // where the header's pills leave the titles room up to
  QPixmap _icon;
  QPixmap _iconShown;  // _icon averaged down to the size it shows at, once per size
  // A header line as it fits its room, measured again only when the room or the font changes:
  // the glow of the pills beside it repaints the header twice a second.
  struct FittedLine {
    QFont font;
    qreal room = -1;
    QString shown;
    qreal width = 0;  // of `shown`
  };
  FittedLine _fittedEyebrow, _fittedTitle;

  QWidget* _controls = nullptr;  // the controls' layer, faded with the panel
  QGraphicsOpacityEffect* _controlsFade = nullptr;
  QuorbiButton* _primary = nullptr;
  QuorbiIconButton *_reset = nullptr, *_endSession = nullptr;
  QList<QuorbiIconButton*> _icons;  // in the row's order, the end-session button last
  QBHeaderPill* _profilePill = nullptr;
  QBHeaderPill *_guardPill = nullptr, *_studyPill = nullptr, *_breakPill = nullptr;
  QBSlimProgress* _progressBar = nullptr;
  QPointer<QWidget> _groupIndicator;
};
