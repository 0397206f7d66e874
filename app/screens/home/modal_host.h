#pragma once
// The one place the home screen's dialogs and overlays open: a barrier over the whole screen
// that dims it in the look's barrier colour, with one panel on it at a time. A full-window
// overlay (customize, statistics) draws its own backdrop and panels; a dialog may open over it.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class ModalHost : public QWidget {
 public:
  struct Options {
    QString name;                      // the accessible name of the open panel
    qreal maxWidth = 440;              // the panel's width at most; 24 of margin around it
    bool dismissOnBarrierTap = false;  // a tap outside the panel closes it
    std::optional<qreal> outline;      // the panel's outline width; the look's dialog outline when unset
    bool fullWindow = false;           // the content fills the screen and draws everything itself
  };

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

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class ModalBarrier;
  void _layout();
  void _barrierTapped();
  void _closeDialog();
  void _closeOverlay();
  void _passFocusOn(QWidget* closing, bool last);

  QWidget* _barrier = nullptr;
  QPointer<QWidget> _panel;  // the QBModalPanel holding the dialog
  QPointer<QWidget> _content;
  Options _options;
  std::function<void()> _closed;
  QPointer<QWidget> _full;
  QString _fullName;
  std::function<void()> _fullClosed;
  QPointer<QWidget> _focusBefore;  // the keyboard's place before the first layer opened
};
