#include "host_window.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <pthread.h>

#include "now_playing/linux_media_sessions.h"
#include "now_playing/now_playing_channel.h"

HostWindow::HostWindow(const QString& title, QSize size, bool startHidden) : _startHidden(startHidden) {
  setWindowTitle(title);
  setGeometry(10, 10, size.width(), size.height());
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
