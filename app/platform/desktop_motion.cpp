/*
 * Tracks whether the desktop asks for reduced motion. The constructor subscribes to the portal's
 * SettingChanged signal through a listener object, then reads two keys asynchronously; every
 * answer and every announced change goes through _take, which sets one of two optional flags and
 * emits reducedChanged only when their combined value flips. Without a session bus, or once two
 * portal reads have failed with other errors, gsettings is asked instead.
 */
#include "platform/desktop_motion.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include "core/base/diagnostics.h"

namespace {

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");

// The portal's older Read wraps the value in one more variant.
QVariant unwrapped(QVariant v) {
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  // Every QDBusVariant layer is stripped, so ReadOne's answer and Read's extra-wrapped answer both
  // end up as the same plain value.
  return v;
}

}  // namespace

// Receives the portal's change signal.
class PortalSettingsListener : public QObject {
  Q_OBJECT
 public:
  // Parented to the DesktopMotion it forwards to, so it is destroyed along with it.
  explicit PortalSettingsListener(DesktopMotion* motion) : QObject(motion), _motion(motion) {}

 public Q_SLOTS:
  void settingChanged(const QDBusMessage& signal) {
    const QVariantList args = signal.arguments();
    // The signal carries namespace, key and value; a message with any other argument count is
    // ignored.
    if (args.size() != 3) return;
    _motion->_take(args[0].toString(), args[1].toString(), unwrapped(args[2]));
  }

 private:
  DesktopMotion* _motion;
};

DesktopMotion& DesktopMotion::instance() {
  // Made on the first call and parented to the application object, which deletes it.
  static DesktopMotion* motion = new DesktopMotion(QCoreApplication::instance());
  return *motion;
}

DesktopMotion::DesktopMotion(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // With no session bus there is neither a portal to read nor a signal to follow.
  if (!bus.isConnected()) {
    _askGsettings();
    return;
  }
  // Subscribing before the reads start lets a change announced while they are pending still
  // arrive.
  const bool follows =
      bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath), QString::fromLatin1(kSettingsInterface),
                  QStringLiteral("SettingChanged"), QStringLiteral("ssv"), new PortalSettingsListener(this),
                  SLOT(settingChanged(QDBusMessage)));
  // A failed subscription is only logged; the initial reads still go ahead.
  if (!follows) qbLog(QStringLiteral("[motion] cannot follow the portal's changes: ") + bus.lastError().message());
  _read(kAppearance, kReducedMotion, true);
  _read(kInterface, kEnableAnimations, true);
}

void DesktopMotion::_read(const QString& group, const QString& key, bool oneValueMethod) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                     QString::fromLatin1(kSettingsInterface),
                                                     oneValueMethod ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
  call << group << key;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key, oneValueMethod](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // Both methods answer with a variant; Read's extra layer is removed by unwrapped before _take
    // sees it.
    const QDBusPendingReply<QDBusVariant> reply = *w;
    if (!reply.isError()) return _take(group, key, unwrapped(reply.value().variant()));
    // A NotFound answer, or an UnknownMethod answer that leads to a retry with Read, does not
    // count as a failure; because the counter is compared for equality with 2, gsettings is
    // started from here at most once.
    const QString error = reply.error().name();
    // A portal from before ReadOne.
    if (oneValueMethod && error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
      return _read(group, key, false);
    // The key is not there: this desktop says nothing of it.
    if (error == QLatin1String("org.freedesktop.portal.Error.NotFound")) return;
    // No portal: both reads fail; gsettings is asked once.
    if (++_portalFailures == 2) _askGsettings();
  });
}

void DesktopMotion::_take(const QString& group, const QString& key, const QVariant& value) {
  // The combined value from before the update is kept so that reducedChanged fires only on a real
  // change.
  const bool before = reduced();
  if (group == kAppearance && key == kReducedMotion) {
    bool ok = false;
    const uint v = value.toUInt(&ok);
    // Any number other than 1, or a value that is not a number, sets the flag to false rather than
    // leaving it unknown; for example 0 gives false.
    _appearanceReduces = ok && v == 1;
  } else if (group == kInterface && key == kEnableAnimations) {
    // A value that is not a bool leaves the earlier answer in place.
    if (value.typeId() != QMetaType::Bool) return;
    _animationsOff = !value.toBool();
  } else {
    // Keys other than the two followed ones change nothing and emit nothing.
    return;
  }
  // If appearance already asks for reduction and animations are then turned off, reduced stays
  // true and nothing is emitted.
  if (reduced() != before) {
    qbLog(QStringLiteral("[motion] reduced motion ") + (reduced() ? QStringLiteral("on") : QStringLiteral("off")));
    Q_EMIT reducedChanged(reduced());
  }
}

void DesktopMotion::_askGsettings() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  if (program.isEmpty()) return;
  // The process is deleted once it finishes or once it reports an error, such as a failure to
  // start.
  auto* process = new QProcess(this);
  connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if (status != QProcess::NormalExit || code != 0) return;
    // Trimming drops the trailing newline; only an exact "true" or "false" is taken, and "true"
    // means animations are on.
    const QByteArray answer = process->readAllStandardOutput().trimmed();
    if (answer == "true" || answer == "false") _take(kInterface, kEnableAnimations, answer == "true");
  });
  connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
  process->start(program, {QStringLiteral("get"), kInterface, kEnableAnimations});
}

#include "desktop_motion.moc"
