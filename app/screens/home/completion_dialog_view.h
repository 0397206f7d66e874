#pragma once
// The content of a completion dialog: the eyebrow "SESSION", a title, a message and OK.

#include <QWidget>
#include <functional>

class CompletionDialogView : public QWidget {
 public:
  CompletionDialogView(QString title, QString message, std::function<void()> ok, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  double _titleHeight(double width) const;

  QString _title, _message;
  QWidget* _ok = nullptr;
};
