/*
 * Decides whether a window's title and address name a subject of study by matching their words
 * against vocabularies. ensureLoaded builds, once per object, a medicine gazetteer from compiled
 * lists plus a JSON asset and a law gazetteer from compiled lists; evaluate finds nothing before
 * that. It normalizes title and address into one haystack of lowercase ASCII words and scores it
 * against each configured field's gazetteer in order. A phrase decides at once; single words
 * decide when long, a listed acronym, or two distinct hits.
 */
#include "core/guard/context_intelligence.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <ranges>

#include "core/base/diagnostics.h"
#include "core/config/data_file.h"
#include "core/guard/gazetteers/law_supplement.h"
#include "core/guard/gazetteers/law_terms.h"
#include "core/guard/gazetteers/medicine_supplement.h"

namespace {

const char* const kAssetRelativePath = "assets/gazetteers/mesh.json";

// Only ASCII lowercase letters and digits form words; every other unit, accented letters included,
// separates words, which keeps the haystack text pure ASCII.
bool isWordChar(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Feeds lower-cased characters into a haystack; each feed starts and ends on a word boundary.
template <typename Units>
void feedLowered(Gazetteer::Haystack& h, const Units& units) {
  bool inWord = false;
  for (auto unit : units) {
    const char16_t c = static_cast<char16_t>(unit);
    if (!isWordChar(c)) {
      inWord = false;
      continue;
    }
    // A new word gets one space before it unless the haystack is empty, and its start is recorded
    // with length 0 that grows per character; e.g. "Renal, Cyst" gives text "renal cyst" with
    // words (0,5) and (6,4).
    if (!inWord) {
      if (!h.text.empty()) h.text.push_back(' ');
      h.words.emplace_back(std::uint32_t(h.text.size()), 0);
      inWord = true;
    }
    // The narrowing cast keeps the value because only ASCII word characters get this far.
    h.text.push_back(char(c));
    ++h.words.back().second;
  }
}

// ASCII text is lowered byte by byte without a QString round trip; other text goes through Qt's
// lowering and back to UTF-8.
std::string lowered(std::string_view utf8) {
  if (isAscii(utf8)) {
    std::string out(utf8);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
  }
  return toStdString(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toLower());
}

SmartContextVerdict matchedBy(const QString& field, const char* kind) {
  return {true, field + QLatin1String(kind)};
}

}  // namespace

void Gazetteer::Haystack::append(std::string_view utf8) {
  if (isAscii(utf8)) {
    feedLowered(*this, utf8 | std::views::transform(asciiLower));
    return;
  }
  // Non-ASCII text takes the QString path, so both overloads split and lower words the same way.
  append(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

void Gazetteer::Haystack::append(const QString& text) {
  const QString lower = text.toLower();
  feedLowered(*this, QStringView(lower) | std::views::transform([](QChar c) { return c.unicode(); }));
}

// A phrase is stored in haystack form so it compares equal to a run of a normalized text's words;
// under six characters it is dropped. The largest word count per first word bounds the search,
// e.g. "acute kidney injury" and "acute abdomen" leave 3 under "acute".
void Gazetteer::addPhrase(std::string_view utf8) {
  Haystack h;
  h.append(utf8);
  if (h.text.size() < 6) return;
  const auto wordCount = std::uint32_t(h.words.size());
  auto [it, added] = phraseWordsByFirstWord.try_emplace(std::string(h.word(0)), wordCount);
  if (!added) it->second = std::max(it->second, wordCount);
  phrases.insert(std::move(h.text));
}

// Spaces at both ends let a space-padded word be found even at the very start or end of the text.
QString Gazetteer::normalizeHaystack(const QString& text) {
  Haystack h;
  h.append(text);
  return QLatin1Char(' ') + QString::fromLatin1(h.text.data(), qsizetype(h.text.size())) + QLatin1Char(' ');
}

ContextIntelligence::ContextIntelligence(QString assetPath) : _assetPath(std::move(assetPath)) {}

// Prefers the asset beside the executable; without an application object or such a file it gives
// the relative path, resolved against the working directory.
QString ContextIntelligence::defaultAssetPath() {
  if (QCoreApplication::instance()) {
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kAssetRelativePath);
    if (QFile::exists(beside)) return beside;
  }
  return QLatin1String(kAssetRelativePath);
}

bool ContextIntelligence::isLoaded() const { return _loaded; }

const Gazetteer* ContextIntelligence::gazetteer(const QString& name) const {
  for (const Gazetteer& g : _gazetteers)
    if (g.name == name) return &g;
  return nullptr;
}

// A missing or non-object asset is logged and leaves only the compiled terms. Non-string elements
// are taken in their JSON text form; empty multi entries are skipped, singles are kept as they
// are.
void ContextIntelligence::_addAssetTerms(Gazetteer::TermSet& singles, std::vector<std::string>& phrases) const {
  const QString path = _assetPath.isEmpty() ? defaultAssetPath() : _assetPath;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    qbLog(QStringLiteral("[ContextIntelligence] no medical asset at %1").arg(path));
    return;
  }
  const std::optional<Json> doc = parseJson(file.readAll());
  if (!doc || !doc->is_object()) {
    qbLog(QStringLiteral("[ContextIntelligence] medical asset %1 is not a JSON object").arg(path));
    return;
  }
  const auto textForm = [](const Json& element) {
    if (element.is_string()) return lowered(element.get_ref<const std::string&>());
    return lowered(toStdString(jsonTextForm(element)));
  };
  if (const Json* single = jsonField(*doc, "single"); single && single->is_array()) {
    singles.reserve(singles.size() + single->size());
    for (const Json& element : *single) singles.insert(textForm(element));
  }
  if (const Json* multi = jsonField(*doc, "multi"); multi && multi->is_array()) {
    phrases.reserve(phrases.size() + multi->size());
    for (const Json& element : *multi) {
      std::string term = textForm(element);
      if (!term.empty()) phrases.push_back(std::move(term));
    }
  }
}

void ContextIntelligence::ensureLoaded() {
  if (_loaded) return;
  // Set before loading, so a later call returns at once even when the asset was missing; the load
  // is never retried.
  _loaded = true;

  Gazetteer medicine{.name = QStringLiteral("medicine")};
  std::vector<std::string> medicinePhrases(MedicineSupplement::phrases.begin(), MedicineSupplement::phrases.end());
  for (std::string_view term : MedicineSupplement::singles) medicine.singles.emplace(term);
  // Short acronyms go into both sets: singles so they are found at all, the high-signal set so one
  // hit decides.
  for (std::string_view term : MedicineSupplement::shortAcronyms) {
    medicine.singles.emplace(term);
    medicine.shortHighSignalSingles.emplace(term);
  }
  _addAssetTerms(medicine.singles, medicinePhrases);
  medicine.phrases.reserve(medicinePhrases.size());
  for (const std::string& phrase : medicinePhrases) medicine.addPhrase(phrase);

  Gazetteer law{.name = QStringLiteral("law")};
  for (auto list : {LawGazetteer::singles, LawSupplement::singles})
    for (std::string_view term : list) law.singles.emplace(term);
  for (auto list : {LawGazetteer::phrases, LawSupplement::phrases})
    for (std::string_view phrase : list) law.addPhrase(phrase);

  _gazetteers.push_back(std::move(medicine));
  _gazetteers.push_back(std::move(law));
}

// Tries the token, then without "es" (six characters or more), then without "s" (five or more), so
// a stem always has at least four characters; e.g. "fractures" tries "fractur" and then
// "fracture".
std::optional<std::string_view> ContextIntelligence::_singleTokenMatch(std::string_view token, const Gazetteer::TermSet& singles) {
  if (singles.contains(token)) return token;
  if (token.ends_with("es") && token.size() >= 6) {
    const std::string_view stem = token.substr(0, token.size() - 2);
    if (singles.contains(stem)) return stem;
  }
  if (token.ends_with('s') && token.size() >= 5) {
    const std::string_view stem = token.substr(0, token.size() - 1);
    if (singles.contains(stem)) return stem;
  }
  return std::nullopt;
}

SmartContextVerdict ContextIntelligence::_scoreAgainst(const Gazetteer::Haystack& text, const Gazetteer& gazetteer) {
  if (gazetteer.isEmpty()) return SmartContextVerdict::negative();

  // Phrases are whole-word runs, so a phrase occurs exactly when some run of the text's words
  // spells it; only runs whose first word starts a phrase, up to that phrase length, are tried.
  const std::size_t count = text.words.size();
  if (!gazetteer.phrases.empty()) {
    // Each text word that starts some phrase is tried with at most that phrase length of following
    // words, fewer near the end of the text.
    for (std::size_t i = 0; i < count; ++i) {
      const auto first = gazetteer.phraseWordsByFirstWord.find(text.word(i));
      if (first == gazetteer.phraseWordsByFirstWord.end()) continue;
      const std::size_t last = std::min(count, i + first->second);
      for (std::size_t j = i; j < last; ++j)
        if (gazetteer.phrases.contains(text.span(i, j))) return matchedBy(gazetteer.name, ":multi");
    }
  }

  int hits = 0;
  std::string_view counted;  // the one token counted so far (a second hit always decides)
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view token = text.word(i);
    // Words under four characters never count, and a repeat of the token just counted is skipped,
    // so "renal renal" gives one hit, not two.
    if (token.size() < 4 || (hits > 0 && token == counted)) continue;
    const std::optional<std::string_view> word = _singleTokenMatch(token, gazetteer.singles);
    if (!word) continue;
    ++hits;
    counted = token;
    // The length is the matched stem's, so a plural that matches only through a four-letter stem
    // counts as a short word.
    if (word->size() >= 6) return matchedBy(gazetteer.name, ":single-long");
    if (gazetteer.shortHighSignalSingles.contains(*word)) return matchedBy(gazetteer.name, ":single-acronym");
    if (hits == 2) return matchedBy(gazetteer.name, ":single");
  }
  return SmartContextVerdict::negative();
}

SmartContextVerdict ContextIntelligence::evaluate(const ForegroundInfo& info, const FocusConfig& config) const {
  // Without fields, or before ensureLoaded has filled the gazetteers, nothing can match.
  if (config.smartContextFields.isEmpty() || _gazetteers.empty()) return SmartContextVerdict::negative();
  Gazetteer::Haystack text;
  text.append(info.title);
  text.append(info.url);
  // No word at all also covers a title and address that are blank.
  if (text.words.empty()) return SmartContextVerdict::negative();
  // Fields are tried in the configured order and the first match wins; a field naming no gazetteer
  // is skipped.
  for (const QString& field : config.smartContextFields) {
    const Gazetteer* vocabulary = gazetteer(field);
    if (!vocabulary) continue;
    SmartContextVerdict verdict = _scoreAgainst(text, *vocabulary);
    if (verdict.matched) return verdict;
  }
  return SmartContextVerdict::negative();
}
