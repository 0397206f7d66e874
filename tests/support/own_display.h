#pragma once
// An X server of the test's own (Xvfb), with openbox unless told otherwise: nothing of another
// test shows there, and without the window manager nobody but the test changes anything on it.
// DISPLAY names it while it lives.

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>

class OwnDisplay {
 public:
  struct Options {
    QSize size{1920, 1080};
    bool windowManager = true;
  };
  explicit OwnDisplay(Options options);
  OwnDisplay() : OwnDisplay(Options{}) {}
  ~OwnDisplay();
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  bool ready() const { return _ready; }
  QString name() const { return _name; }

 private:
  QProcess _server, _windowManager;
  QString _name;
  QByteArray _previous;
  bool _hadDisplay = false;
  bool _ready = false;
};
