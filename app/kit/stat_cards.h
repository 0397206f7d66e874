/*
 * Declares the statistics widgets and ProfileRowValues, the plain values a profile row draws.
 * ProfileRow is the only control here that neither overrides interactive() to return false nor
 * lacks a click handler. Sparkline exposes its geometry as static steps: points, then the smoothed
 * line, then the closed fill. It also counts the repaints that setValues asks for.
 */
#pragma once
// Statistics cards: figure tiles, the sparkline, Anki tiles, distraction bars and profile rows.

#include "kit/qb_control.h"

class StatTile : public QBControl {
 public:
  StatTile(QString icon, QString value, QString label, QWidget* parent = nullptr);
  void setValue(const QString& value);
  // A fixed hint; the actual minimum height comes from the theme in the constructor.
  QSize sizeHint() const override { return {150, 80}; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 4; }
  bool interactive() const override { return false; }

 private:
  QString _icon, _value, _label;
};

class Sparkline : public QBControl {
 public:
  explicit Sparkline(QList<int> values, qreal height = 56, QWidget* parent = nullptr);
  // Takes a rebuilt list; repaints only when its content or the look's colours changed.
  void setValues(const QList<int>& values);
  // Counts only repaints requested by setValues after it found a change; construction does not
  // count.
  quint64 repaintRequests() const { return _repaints; }
  QSize sizeHint() const override { return {240, static_cast<int>(_height)}; }

  static QList<QPointF> points(const QList<int>& values, qreal w, qreal h);
  static QPainterPath linePath(const QList<QPointF>& points);
  static QPainterPath fillPath(const QPainterPath& line, qreal w, qreal h);
  struct Colors {
    QColor line, fillTop, fillBottom;
    // A defaulted comparison of all three colours, used by setValues to detect a theme change.
    bool operator==(const Colors&) const = default;
  };
  static Colors colorsFor(const QBTheme& t);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }

 private:
  QList<int> _values;
  qreal _height;
  // The colours in use at the last accepted setValues, or those from construction.
  Colors _colors;
  quint64 _repaints = 0;
};

class AnkiStatTile : public QBControl {
 public:
  AnkiStatTile(QString icon, QString value, QString label, std::optional<QColor> color = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {150, 48}; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }

 private:
  QString _icon, _value, _label;
  std::optional<QColor> _color;
};

class DistractionBarRow : public QBControl {
 public:
  DistractionBarRow(int rank, QString label, QString durationText, qreal fraction, QWidget* parent = nullptr);
  void setFraction(qreal fraction);
  // The current animated value, which can lag behind the last setFraction target.
  qreal shownFraction() const { return _fraction.value(); }
  static QColor barColor(const QBTheme& t, int rank);
  QSize sizeHint() const override { return {360, 20 + 6 + 6}; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }

 private:
  int _rank;
  QString _label, _duration;
  QBAnimated<qreal> _fraction;
};

// What a profile row draws of a focus profile.
struct ProfileRowValues {
  QString name;
  qint64 studyMinutes = 0;
  qint64 breakMinutes = 0;
  // Zero leaves the words part out of the summary.
  qsizetype allowedTermCount = 0;
};

class ProfileRow : public QBControl {
 public:
  ProfileRow(ProfileRowValues profile, bool isActive, bool isNext, std::function<void()> onTap,
             std::function<void()> onEdit, QWidget* parent = nullptr);
  static QString summary(const ProfileRowValues& profile);
  QSize sizeHint() const override { return {360, 58}; }
  QWidget* editButton() const { return _edit; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onStateChanged() override;
  void resizeEvent(QResizeEvent*) override;

 private:
  ProfileRowValues _profile;
  // Both may be true; painting then highlights the row and uses the active icon, and the NEXT
  // SESSION badge still shows.
  bool _isActive, _isNext;
  QWidget* _edit;
  QBAnimated<qreal> _hover{0};
};
