#pragma once

#include <QWidget>
#include <memory>

#include "shell/app_entry.h"

class NowPlayingChannel;

// The host's one top-level window. It shows itself once the app has given it a view, unless
// the process was started with --hidden (the app then shows it later by process id). It owns
// the now-playing channel, which ends with it.
class HostWindow : public QWidget, public AppHost {
  Q_OBJECT
 public:
  HostWindow(const QString& title, QSize size, bool startHidden);
  ~HostWindow() override;

  void setRootView(QWidget* view) override;
  void endProcess(int exitCode) override;

  bool startHidden() const { return _startHidden; }

 private:
  const bool _startHidden;
  std::unique_ptr<NowPlayingChannel> _nowPlaying;
};
