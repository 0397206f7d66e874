#include "host_window.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

HostWindow::HostWindow(const QString& title, QSize size, bool startHidden) : _startHidden(startHidden) {
  setWindowTitle(title);
  setGeometry(10, 10, size.width(), size.height());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void HostWindow::setRootView(QWidget* view) {
  layout()->addWidget(view);
  if (!_startHidden) QTimer::singleShot(0, this, [this] { show(); });
}

void HostWindow::endProcess(int exitCode) {
  QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
}
