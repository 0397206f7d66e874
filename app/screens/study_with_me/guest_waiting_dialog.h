#pragma once
// What a guest sees while the host's block is over: "SYNCED SESSION", "Waiting for …", a line
// on what happens next, and "Leave session".

#include <QWidget>
#include <functional>

#include "core/study_with_me/group_sync.h"
#include "kit/theme/qb_style_types.h"

class QuorbiButton;

class GuestWaitingDialog : public QWidget {
 public:
  GuestWaitingDialog(const QString& hostName, std::function<void()> onLeave, QWidget* parent = nullptr);

  const groupsync::WaitingTexts& texts() const { return _texts; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  double _height(const QBTextStyle& style, const QString& text, double width) const;

  groupsync::WaitingTexts _texts;
  QuorbiButton* _leave = nullptr;
};
