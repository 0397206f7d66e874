#include "host_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <pthread.h>

#include "now_playing/linux_media_sessions.h"
#include "now_playing/now_playing_channel.h"
#include "platform/own_window.h"

HostWindow::HostWindow(const QString& title, QSize size, bool startHidden) : _startHidden(startHidden) {
  setWindowTitle(title);
  // A screen smaller than the window fits it into its free area.
  QRect bounds(10, 10, size.width(), size.height());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) bounds = withinArea(bounds, screen->availableGeometry());
  setGeometry(bounds);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _nowPlaying = std::make_unique<NowPlayingChannel>([] {
    // On the poll thread: a name a profiler or the benchmark finds it by.
    pthread_setname_np(pthread_self(), "now-playing");
    return std::make_unique<LinuxMediaSessions>();
  });
}

// The channel goes first: its poll thread is stopped and joined before the view goes.
HostWindow::~HostWindow() { _nowPlaying.reset(); }

void HostWindow::setRootView(QWidget* view) {
  layout()->addWidget(view);
  if (!_startHidden) QTimer::singleShot(0, this, [this] { show(); });
}

void HostWindow::endProcess(int exitCode) {
  QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
}
