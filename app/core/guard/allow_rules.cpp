/*
 * Decides whether a foreground window may stay in front during a study block. isAllowedWindow
 * lowercases the window's fields once, then tries in turn the app's own process and app id, Anki
 * windows, the always-allowed process patterns, allowed terms inside allowed programs, and allowed
 * terms in the process name or app id; the first hit allows. wildcardMatch does the pattern work
 * with case folding and never lets a wildcard cross a line break.
 */
#include "core/guard/allow_rules.h"

#include <QList>

namespace {

bool isLineBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Works on code points rather than UTF-16 units, so `?` takes a whole character even outside the
// basic plane.
QList<char32_t> folded(const QString& s) {
  QList<char32_t> out;
  out.reserve(s.size());
  for (char32_t c : s.toUcs4()) out.push_back(QChar::toCaseFolded(c));
  return out;
}

struct Lowered {
  QString process, title, url, appId, path, className;
  explicit Lowered(const ForegroundInfo& info)
      : process(toQString(info.processName).toLower()),
        title(toQString(info.title).toLower()),
        url(toQString(info.url).toLower()),
        appId(toQString(info.appId).toLower()),
        path(toQString(info.processPath).toLower()),
        className(toQString(info.className).toLower()) {}
};

// Each entry is trimmed and lowercased, and blank ones are dropped, since an empty term would be
// contained in every title and allow everything.
QStringList cleaned(const QStringList& list) {
  QStringList out;
  for (const QString& entry : list) {
    const QString t = entry.trimmed().toLower();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

bool ankiWindow(const Lowered& w, const FocusConfig& config) {
  if (wildcardMatch(QStringLiteral("anki*.exe"), w.process)) return true;
  if (w.path.contains(QLatin1String("\\anki\\")) || w.path.contains(QLatin1String("/anki/")) ||
      w.path.endsWith(QLatin1String("\\anki.exe")) || w.path.endsWith(QLatin1String("/anki.exe")))
    return true;
  if (w.title == QLatin1String("anki") || w.title.contains(QLatin1String(" - anki")) ||
      w.title.startsWith(QLatin1String("anki - ")))
    return true;
  if (w.title.startsWith(QLatin1String("browse (")) && w.title.contains(QLatin1String(" cards selected)")))
    return true;
  // A matching title pattern is not enough by itself: the window must also look like a Qt window,
  // or have no known process, or the pattern must mention browse.
  for (const QString& pattern : cleaned(config.alwaysAllowedTitlePatterns)) {
    if (!wildcardMatch(pattern, w.title)) continue;
    if (w.className.startsWith(QLatin1String("qt")) || w.className.contains(QLatin1String("qwindow")) ||
        w.process.isEmpty() || pattern.contains(QLatin1String("browse")))
      return true;
  }
  return false;
}

}  // namespace

bool wildcardMatch(const QString& patternText, const QString& textText) {
  const QList<char32_t> p = folded(patternText);
  const QList<char32_t> t = folded(textText);
  qsizetype pi = 0, ti = 0;
  qsizetype starP = -1, starT = 0;  // last `*` seen and the text position it started at
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starT = ti;
    } else if (pi < p.size() && (p[pi] == '?' ? !isLineBreak(t[ti]) : p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (starP >= 0 && !isLineBreak(t[starT])) {
      // Let the last `*` take one more character and retry from there.
      pi = starP + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool isAllowedWindow(const ForegroundInfo& info, const FocusConfig& config) {
  const Lowered w(info);
  if (w.process == QLatin1String("quorbi_focus.exe") || w.process == QLatin1String("quorbi_focus") ||
      w.process == QLatin1String("quorbi focus"))
    return true;
  if (w.appId.contains(QLatin1String("quorbifocus")) || w.appId.contains(QLatin1String("quorbi.focus"))) return true;
  if (ankiWindow(w, config)) return true;

  // These patterns are lowercased but not trimmed, and blank entries are not removed.
  for (const QString& pattern : config.alwaysAllowedProcesses) {
    const QString lowered = pattern.toLower();
    if (wildcardMatch(lowered, w.process) || (!w.appId.isEmpty() && wildcardMatch(lowered, w.appId))) return true;
  }

  const QStringList terms = cleaned(config.allowedTerms);
  const QStringList programs = cleaned(config.allowedProcesses);
  // Terms count in the title or address only while a listed program is in front, e.g. program
  // "chrome.exe" with term "anatomy" allows a tab titled "anatomy notes".
  if (programs.contains(w.process) || (!w.appId.isEmpty() && programs.contains(w.appId))) {
    for (const QString& term : terms)
      if (w.url.contains(term) || w.title.contains(term)) return true;
  }

  // The .exe suffix is cut first, so a term such as "exe" cannot match every Windows process by
  // its extension.
  QString stripped = w.process;
  if (stripped.endsWith(QLatin1String(".exe"))) stripped.chop(4);
  for (const QString& term : terms) {
    if ((!stripped.isEmpty() && stripped.contains(term)) || (!w.appId.isEmpty() && w.appId.contains(term)))
      return true;
  }
  return false;
}
