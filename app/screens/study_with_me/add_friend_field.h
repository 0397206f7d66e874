#pragma once
// The friends manager's field that sends a friend request by share code.

#include <QPointer>
#include <QWidget>

#include "core/study_with_me/screen_service.h"
#include "screens/study_with_me/card_controls.h"

class QBTextController;
class QuorbiButton;
class SwmInput;

// A field and a button that send a friend request to the owner of a share code.
class AddFriendField : public QWidget {
 public:
  AddFriendField(SwmScreenService& service, QBTextController* controller, SwmMessages messages,
                 QWidget* parent = nullptr);
  bool busy() const { return _busy; }
  void add();

 private:
  void _setBusy(bool busy);
  void _failed(const QString& error);

  SwmScreenService& _service;
  QPointer<QBTextController> _controller;
  SwmMessages _messages;
  bool _busy = false;
  bool _sent = false;  // the last request went out and the field was emptied since
  SwmInput* _input;
  QuorbiButton* _button;
};
