// The host executable: opens the window, hands the app its command line, runs the event loop.

#include <QApplication>

#include <malloc.h>

#include "host_window.h"
#include "kit/kit_fonts.h"
#include "shell/app_entry.h"

int main(int argc, char** argv) {
  // Window-sized pictures (blurs, backdrops) come and go during animations: give each its own
  // mapping, returned on free, instead of letting glibc raise its threshold and keep them in
  // the heap for good.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  QApplication application(argc, argv);
  // Name the data folder as the Windows build's version resource does.
  QCoreApplication::setOrganizationName(QStringLiteral("QuorbiFocus"));
  QCoreApplication::setApplicationName(QStringLiteral("QuorbiFocus"));
  QApplication::setQuitOnLastWindowClosed(true);

  loadKitFonts();

  const QStringList args = QCoreApplication::arguments().mid(1);
  const bool widget = args.contains(QStringLiteral("--widget"));
  const bool hidden = args.contains(QStringLiteral("--hidden"));

  HostWindow window(widget ? QStringLiteral("Quorbi Focus Widget") : QStringLiteral("Quorbi Focus"),
                    widget ? QSize(390, 360) : QSize(1280, 720), hidden);
  appMain(args, window);
  return QApplication::exec();
}
