// A small window for the URL probe's tests: text fields and labels from the command line,
// reachable over the accessibility bus like a browser's. Prints its X11 window id once shown.
//   address_bar_window [--title T] [--field NAME=TEXT]... [--label TEXT]...
// Lines on stdin: "text I TEXT" sets field I's text; "replace NAME=TEXT" puts a new field in
// place of field 0; "focus I" gives field I the keyboard, "focus none" the window itself (as
// when it starts).

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

QLineEdit* makeField(const QString& spec, QWidget* parent) {
  const qsizetype eq = spec.indexOf('=');
  auto* field = new QLineEdit(parent);
  field->setAccessibleName(spec.left(eq));
  field->setText(spec.mid(eq + 1));
  return field;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  QList<QLineEdit*> fields;
  const QStringList args = app.arguments();
  for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--title") window.setWindowTitle(args[i + 1]);
    if (args[i] == "--field") layout->addWidget(fields.emplace_back(makeField(args[i + 1], &window)));
    if (args[i] == "--label") layout->addWidget(new QLabel(args[i + 1], &window));
  }
  window.resize(480, 60 + 40 * int(fields.size()));
  window.setFocusPolicy(Qt::StrongFocus);
  window.setFocus();
  window.show();

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char line[1024];
    const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    for (const QString& command : QString::fromUtf8(line, int(n)).split('\n', Qt::SkipEmptyParts)) {
      if (command.startsWith("text ")) {
        const QStringList parts = command.split(' ');
        const int index = parts.value(1).toInt();
        if (index >= 0 && index < fields.size()) fields[index]->setText(command.section(' ', 2));
      } else if (command.startsWith("focus ")) {
        const qsizetype index = command.section(' ', 1).toInt();
        if (command.section(' ', 1) == "none") window.setFocus();
        else if (index >= 0 && index < fields.size()) fields[index]->setFocus();
      } else if (command.startsWith("replace ") && !fields.isEmpty()) {
        QLineEdit* old = fields.takeFirst();
        fields.prepend(makeField(command.mid(8), &window));
        layout->replaceWidget(old, fields.first());
        delete old;
        fields.first()->show();
      }
      std::printf("done\n");
      std::fflush(stdout);
    }
  });
  std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
  std::fflush(stdout);
  return QApplication::exec();
}
