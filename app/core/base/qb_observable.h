#pragma once
// An observable value: listeners run whenever a different value is stored; storing the value
// already held notifies nobody. Lists are held as shared pointers and replaced whole, so
// "different" is identity of the stored object.

#include <QList>
#include <functional>
#include <memory>
#include <utility>

template <class T>
class QBObservable {
 public:
  using Listener = std::function<void()>;

  explicit QBObservable(T initial = T()) : _value(std::move(initial)) {}

  const T& value() const { return _value; }
  void set(T next) {
    if (next == _value) return;
    _value = std::move(next);
    // A listener may add or remove listeners: run over a copy.
    const auto listeners = _listeners;
    for (const auto& [id, listener] : listeners)
      if (_has(id)) listener();
  }

  int addListener(Listener listener) {
    _listeners.append({++_nextId, std::move(listener)});
    return _nextId;
  }
  void removeListener(int id) {
    for (qsizetype i = 0; i < _listeners.size(); ++i)
      if (_listeners[i].first == id) return void(_listeners.removeAt(i));
  }

 private:
  bool _has(int id) const {
    for (const auto& l : _listeners)
      if (l.first == id) return true;
    return false;
  }
  T _value;
  QList<std::pair<int, Listener>> _listeners;
  int _nextId = 0;
};

// A published list: immutable once stored.
template <class T>
using QBList = std::shared_ptr<const QList<T>>;

// The one empty list of each kind, shared by every clear.
template <class T>
const QBList<T>& qbEmptyList() {
  static const QBList<T> empty = std::make_shared<const QList<T>>();
  return empty;
}
