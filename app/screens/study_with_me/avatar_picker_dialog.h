#pragma once
// The dialog that picks one of the fifty avatars.

#include <QWidget>
#include <functional>
#include <optional>

#include "kit/theme/qb_theme.h"

class QScrollArea;

// The fifty pictures to choose from, over the whole window. `answer` gets the chosen number,
// -1 for "Clear", or nothing when closed without a choice; the dialog is gone afterwards.
class AvatarPickerDialog : public QWidget {
 public:
  AvatarPickerDialog(std::optional<int> current, QBThemeMode mode, std::function<void(std::optional<int>)> answer,
                     QWidget* window);
  // The card's rectangle within the dialog.
  QRectF cardRect() const;
  void choose(std::optional<int> answer);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(std::optional<int>)> _answer;
  QWidget* _card;
  QScrollArea* _scroll;
};
