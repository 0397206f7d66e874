#pragma once
// Whether the desktop asks for reduced motion. Read from the desktop portal's settings on the
// session bus (org.freedesktop.appearance reduced-motion, or GNOME's enable-animations), else
// from gsettings when it is installed; with neither, animations stay on. Follows changes the
// portal announces.

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

class DesktopMotion : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

  // The process's reader, made on first use (after the application object).
  static DesktopMotion& instance();

  // Reads the setting at once (without waiting for an answer) and follows its changes.
  explicit DesktopMotion(QObject* parent = nullptr);

  bool reduced() const { return _appearanceReduces.value_or(false) || _animationsOff.value_or(false); }

 Q_SIGNALS:
  void reducedChanged(bool reduced);

 private:
  friend class PortalSettingsListener;
  void _read(const QString& group, const QString& key, bool oneValueMethod);
  void _take(const QString& group, const QString& key, const QVariant& value);
  void _askGsettings();

  std::optional<bool> _appearanceReduces;  // org.freedesktop.appearance reduced-motion is 1
  std::optional<bool> _animationsOff;       // org.gnome.desktop.interface enable-animations is false
  int _portalFailures = 0;
};
