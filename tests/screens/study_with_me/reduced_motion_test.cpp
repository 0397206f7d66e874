// The studying-together ring and the desktop's reduced-motion setting, read over this test's own
// D-Bus session from a settings portal the test serves on a second connection.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include "kit_fixture.h"
#include "platform/desktop_motion.h"
#include "screens/study_with_me/avatar_view.h"
#include "screens/study_with_me/group_sync_indicator.h"

namespace {

// The portal's Settings interface over a table of values.
class SettingsPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  explicit SettingsPortal(QString connectionName) : _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}
  ~SettingsPortal() override { stop(); }

  bool serve() {
    return _bus.registerObject(DesktopMotion::kPortalPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           _bus.registerService(DesktopMotion::kPortalService);
  }
  void stop() {
    _bus.unregisterService(DesktopMotion::kPortalService);
    _bus.unregisterObject(DesktopMotion::kPortalPath);
  }
  void set(const QString& group, const QString& key, const QVariant& value) {
    values[group + '/' + key] = value;
    QDBusMessage signal = QDBusMessage::createSignal(DesktopMotion::kPortalPath, DesktopMotion::kSettingsInterface,
                                                     "SettingChanged");
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    _bus.send(signal);
  }

  QMap<QString, QVariant> values;
  bool oneValueMethod = true;  // a portal from before ReadOne answers only Read
  int reads = 0;

 public Q_SLOTS:
  QDBusVariant ReadOne(const QString& group, const QString& key) {
    ++reads;
    if (!oneValueMethod) {
      sendErrorReply(QDBusError::UnknownMethod, "no ReadOne");
      return {};
    }
    return lookUp(group, key);
  }
  // The older method wraps the value in one more variant.
  QDBusVariant Read(const QString& group, const QString& key) {
    ++reads;
    return QDBusVariant(QVariant::fromValue(lookUp(group, key)));
  }

 Q_SIGNALS:
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  QDBusVariant lookUp(const QString& group, const QString& key) {
    const auto found = values.find(group + '/' + key);
    if (found == values.end()) {
      sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return {};
    }
    return QDBusVariant(*found);
  }

  QDBusConnection _bus;
};

const QString kGnome = "org.gnome.desktop.interface";
const QString kAppearance = "org.freedesktop.appearance";

TEST(ReducedMotion, TheRingStopsWhileTheDesktopAsksForReducedMotionAndComesBack) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
  SettingsPortal portal("portal");
  portal.values[kGnome + "/enable-animations"] = false;
  ASSERT_TRUE(portal.serve());

  KitStage stage(QBThemeMode::linenLight, {260, 40});
  auto* pill = new GroupSyncIndicator({{"Ann", 3}, {"Bob", 4}}, 5, &stage.root);
  const QPointF c = QRectF(pill->dotRect()).center();
  auto ringShows = [&] {  // at t = 0.4 the ring lies just outside the dot
    stage.time.clock.advance(960 - qint64(pill->pulse() * GroupSyncIndicator::kPulseMs));
    const QColor ground = swmOver(QBTheme::linenLight().surface, QBTheme::linenLight().background);
    return QColor(stage.render().pixel(int(c.x() + 3.8), int(c.y()))).rgb() != ground.rgb();
  };
  stage.render();
  ASSERT_TRUE(QTest::qWaitFor([&] { return DesktopMotion::instance().reduced(); }, 5000));
  EXPECT_FALSE(pill->pulsing());
  EXPECT_FALSE(ringShows());

  portal.set(kGnome, "enable-animations", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !DesktopMotion::instance().reduced(); }, 5000)) << "the change is not followed";
  EXPECT_TRUE(pill->pulsing());
  EXPECT_TRUE(ringShows());

  // The portal's own key says the same in its words.
  portal.set(kAppearance, "reduced-motion", 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return DesktopMotion::instance().reduced(); }, 5000));
  EXPECT_FALSE(pill->pulsing());
  EXPECT_FALSE(ringShows());
  portal.set(kAppearance, "reduced-motion", 0u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !DesktopMotion::instance().reduced(); }, 5000));
  EXPECT_TRUE(pill->pulsing());
  EXPECT_TRUE(ringShows());
}

TEST(ReducedMotion, AnOlderPortalIsReadAndWithoutAPortalAnimationsStayOn) {
  {
    SettingsPortal portal("older portal");
    portal.oneValueMethod = false;
    portal.values[kAppearance + "/reduced-motion"] = 1u;
    ASSERT_TRUE(portal.serve());
    DesktopMotion motion;
    EXPECT_TRUE(QTest::qWaitFor([&] { return motion.reduced(); }, 5000)) << portal.reads << " reads";
  }
  // No portal on the bus (and no gsettings on this machine's path, or its default): on.
  DesktopMotion motion;
  QTest::qWait(500);  // whatever answers meanwhile leaves it on
  EXPECT_FALSE(motion.reduced());
}

}  // namespace

#include "reduced_motion_test.moc"
