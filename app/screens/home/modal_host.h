#pragma once
// The one place the home screen's dialogs and overlays open: a barrier over the whole screen
// that dims it in the look's barrier colour, with one panel on it at a time. A full-window
// overlay (customize, statistics) draws its own backdrop and panels; a dialog may open over it.
// A panel taller than the window scrolls with the barrier fixed behind it.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;

class ModalHost : public QWidget {
 public:
  struct Options {
    QString name;                      // the accessible name of the open panel
    qreal maxWidth = 440;              // the panel's width at most; 24 of margin around it
    bool dismissOnBarrierTap = false;  // a tap outside the panel closes it
    std::optional<qreal> outline;      // the panel's outline width; the look's dialog outline when unset
    bool fullWindow = false;           // the content fills the screen and draws everything itself
    bool fade = false;                 // cross-fades in and out (kFadeMs)
    std::function<void()> shown;       // runs once it shows fully (after its fade in), unless closed first
  };
  static constexpr qint64 kFadeMs = 200;

  // Covers `screen` and follows its size; hidden until something opens.
  explicit ModalHost(QWidget* screen);

  // Opens `content` (sized through its heightForWidth) on a modal panel, or as the full-window
  // overlay; `closed` runs once when it closes, by any path. A dialog closes the dialog that was
  // open; a full-window overlay closes everything that was open.
  void open(QWidget* content, const Options& options, std::function<void()> closed = {});
  // Closes the topmost: the dialog, else the full-window overlay.
  void close();
  // Closes the full-window overlay and any dialog over it.
  void closeAll();
  bool isOpen() const { return _panel || _full; }
  bool dialogOpen() const { return _panel != nullptr; }
  // The full-window overlay shown, if any.
  QWidget* overlay() const { return _full; }
  QString openName() const;
  // Whether what opened is still fading in, or a picture of what closed still fading out.
  bool fading() const;
  // The dialog's panel, if one is open, and the area that scrolls it in a short window.
  QWidget* dialogPanel() const { return _panel; }
  QScrollArea* dialogScrollArea() const { return _scroll; }

 protected:
  bool event(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ModalBarrier;
  friend class ModalStage;
  void _layout();
  void _barrierTapped();
  void _closeDialog();
  void _closeOverlay();
  void _passFocusOn(QWidget* closing, bool last);
  void _fadeIn(const Options& options, QWidget* content);
  void _fadeOut();
  void _syncShown();

  QWidget* _layer = nullptr;  // what is open, above the pictures of what is fading out
  QWidget* _barrier = nullptr;
  QScrollArea* _scroll = nullptr;
  QWidget* _stage = nullptr;  // the scrolled room the dialog's panel stands in
  QPointer<QWidget> _panel;   // the QBModalPanel holding the dialog
  QPointer<QWidget> _content;
  Options _options;
  std::function<void()> _closed;
  QPointer<QWidget> _full;
  QString _fullName;
  bool _fullFades = false;
  int _fading = 0;  // pictures of closed layers still fading out
  std::function<void()> _fullClosed;
  QPointer<QWidget> _focusBefore;  // the keyboard's place before the first layer opened
};
