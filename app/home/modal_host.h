#pragma once
// The one place the home screen's dialogs and overlays open: a barrier over the whole screen
// that dims it in the look's barrier colour, with one panel on it at a time.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QBModalPanel;

class ModalHost : public QWidget {
 public:
  struct Options {
    QString name;                      // the accessible name of the open panel
    qreal maxWidth = 440;              // the panel's width at most; 24 of margin around it
    bool dismissOnBarrierTap = false;  // a tap outside the panel closes it
    std::optional<qreal> outline;      // the panel's outline width; the look's dialog outline when unset
  };

  // Covers `screen` and follows its size; hidden until something opens.
  explicit ModalHost(QWidget* screen);

  // Opens `content` (sized through its heightForWidth) on a modal panel; `closed` runs once
  // when it closes, by any path. What was open is closed first.
  void open(QWidget* content, const Options& options, std::function<void()> closed = {});
  void close();
  bool isOpen() const { return _panel != nullptr; }
  QString openName() const { return isOpen() ? _options.name : QString(); }

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _layout();

  QPointer<QBModalPanel> _panel;
  QPointer<QWidget> _content;
  Options _options;
  std::function<void()> _closed;
};
