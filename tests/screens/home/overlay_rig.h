#pragma once
// A shown main-window screen with its overlays over a real engine on a temporary data folder,
// with a fake clock, platform, study service, profile service and, when asked, AnkiConnect.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <map>
#include <iostream>
#include <typeinfo>

#include "core/anki/anki_connect.h"
#include "engine_rig.h"
#include "fake_profile_sharing.h"
#include "kit/kit_fonts.h"
#include "screens/home/home_overlays.h"
#include "screens/home/home_screen.h"
#include "screens/home/modal_host.h"
#include "test_output.h"

struct OverlayRig {
  EngineRig engine;
  FakeProfileSharing sharing;
  std::unique_ptr<AnkiConnectClient> anki;
  QWidget window;
  HomeScreen* screen = nullptr;
  HomeOverlays* overlays = nullptr;
  std::vector<QString> toasts;
  int drags = 0;

  // `ankiPort` above 0: an AnkiConnect client on that port; `prepare` places files in the data
  // folder before the screen starts; `sharingService` takes the fake profile service's place.
  explicit OverlayRig(quint16 ankiPort = 0, std::function<void()> prepare = {}, QSize size = {1100, 720},
                      ProfileSharing* sharingService = nullptr) {
    if (prepare) prepare();
    loadKitFonts();
    QDir::setCurrent(testBuildFolder());
    if (ankiPort) {
      anki = std::make_unique<AnkiConnectClient>(QStringLiteral("127.0.0.1"), ankiPort);
      anki->nowMs = [this] { return engine.clock.nowMs(); };
      engine.make({}, anki.get());
    }
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    screen = new HomeScreen(false, &window);
    layout->addWidget(screen);
    HomeOverlays::Hooks hooks;
    hooks.showMessage = [this](const QString& t) { toasts.push_back(t), screen->showMessage(t); };
    hooks.dragWindow = [this] { ++drags; };
    hooks.playSound = [this](const QString& path) { engine.native.playSound(toStdString(path)); };
    overlays = new HomeOverlays(screen, *engine.engine, anki.get(), sharingService ? sharingService : &sharing,
                                StoragePaths::notesFile(), hooks, &window);
    engine.host.onSyncControllers = [this] { overlays->syncControllers(); };
    engine.host.onConsumePendingProfile = [this](std::function<void()> done) {
      overlays->consumePendingProfile(std::move(done));
    };
    QObject::connect(engine.engine.get(), &FocusEngine::stateChanged, screen, [this] { show(); });
    QObject::connect(engine.engine.get(), &FocusEngine::timerTickChanged, screen,
                     [this](const TimerTick& t) { screen->setTick(t.text, t.progress); });
    engine.engine->start();
    show();
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // The engine's state on the screen, as the home view shows it.
  void show() {
    FocusEngine& e = *engine.engine;
    if (screen->config() != e.config()) screen->setConfig(e.config());
    HomeTimerState s;
    s.mode = e.mode();
    s.running = e.running();
    s.remaining = e.remaining();
    s.status = e.status();
    screen->setTimerState(s);
  }

  FocusEngine& e() { return *engine.engine; }
  // The quorbi look for "quorbi", else the linen look of the settings' theme.
  void useLook(const char* look) {
    FocusConfig c = e().config();
    c.quorbiMode = QString::fromLatin1(look) == "quorbi";
    e().applyConfig(c, false);
  }
  FocusConfig file() const { return ConfigStore(StoragePaths::settingsFile()).read(); }
  ModalHost* host() const { return screen->modalHost(); }
  // Until what opened or closed has faded in or out.
  void settle() const { EXPECT_TRUE(QTest::qWaitFor([&] { return !host()->fading(); }, 2000)); }

  // The widgets of a type under `root` (most kit classes carry no meta-object of their own).
  template <class T>
  static QList<T*> all(const QWidget* root) {
    QList<T*> found;
    for (QWidget* w : root->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<T*>(w)) found << t;
    return found;
  }
  // The shown widget of `type` whose accessible name is `name`, under `within` (the window).
  template <class T = QWidget>
  T* find(const QString& name, const QWidget* within = nullptr) const {
    for (T* w : all<T>(within ? within : &window))
      if (w->accessibleName() == name && w->isVisible()) return w;
    return nullptr;
  }
  void click(const QString& name, const QWidget* within = nullptr) {
    QWidget* w = find(name, within);
    ASSERT_NE(w, nullptr) << name.toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QApplication::processEvents();
  }
  static void type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClicks(edit, text);
  }
};

// Counts the paint events of a widget and its children while it lives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  int paints = 0;
  std::map<std::string, int> byClass;
  QRegion painted;  // in the window's coordinates

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++paints;
      ++byClass[typeid(*o).name()];
      auto* w = static_cast<QWidget*>(o);
      painted += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(w->window(), QPoint()));
    }
    return false;
  }
};
