#pragma once
// Drives a study-with-me screen the way a user does: finds its visible controls by their
// accessible name (or a button's label), clicks them with real mouse events and types into its
// fields through the input method.

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "screens/study_with_me/swm_controls.h"

inline QString swmLabelOf(QWidget* w) {
  auto* b = dynamic_cast<QuorbiButton*>(w);
  return b ? b->label() : QString();
}

// The first visible widget of type T with the name (most views here have no meta object of
// their own, so the type is checked with dynamic_cast).
template <class T = QWidget>
T* named(QWidget* root, const QString& name) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->isVisibleTo(root) && (w->accessibleName() == name || swmLabelOf(w) == name))
      if (T* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

struct OverlayDriver {
  QWidget* root;

  QWidget* find(const QString& name) const { return named(root, name); }
  bool enabled(const QString& name) const {
    QWidget* w = find(name);
    return w && w->isEnabled();
  }
  // A left click in the middle of the control; a disabled one takes none.
  void tap(const QString& name) const {
    QWidget* w = find(name);
    ASSERT_TRUE(w) << "no visible " << name.toStdString();
    const QPointF at = QRectF(w->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    }
    QApplication::processEvents();
  }
  QLineEdit* field(const QString& name) const {
    auto* input = named<SwmInput>(root, name);
    EXPECT_TRUE(input) << "no field " << name.toStdString();
    return input ? input->lineEdit() : nullptr;
  }
  // Replaces the field's text as typing does (an input method's commit).
  void type(const QString& name, const QString& text) const {
    QLineEdit* e = field(name);
    if (!e) return;
    e->selectAll();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(e, &commit);
  }
  void enter(const QString& name) const {
    if (QLineEdit* e = field(name)) QTest::keyClick(e, Qt::Key_Return);
  }
  QString buttonLabel(const QString& name) const { return swmLabelOf(find(name)); }
};
