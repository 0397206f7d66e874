#pragma once
// The context check: does a window's title or address belong to a study field's vocabulary?

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/config/focus_config.h"
#include "native/native_platform.h"

struct SmartContextVerdict {
  bool matched = false;
  QString reason;  // field name + ":multi" | ":single-long" | ":single-acronym" | ":single"

  static SmartContextVerdict negative() { return {}; }
  bool operator==(const SmartContextVerdict&) const = default;
};

// One vocabulary.
struct Gazetteer {
  // Hashing that lets the term sets be probed with a string_view (no allocation per lookup).
  struct TermHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  using TermSet = std::unordered_set<std::string, TermHash, std::equal_to<>>;

  // A text cut into its words: the runs of a-z and 0-9 of the lower-cased text, one blank apart.
  struct Haystack {
    std::string text;  // the words joined by single blanks
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;  // start and length in `text`

    std::string_view word(std::size_t i) const { return std::string_view(text).substr(words[i].first, words[i].second); }
    // Words i..j (inclusive) as they stand in `text`.
    std::string_view span(std::size_t i, std::size_t j) const {
      return std::string_view(text).substr(words[i].first, words[j].first + words[j].second - words[i].first);
    }

    // Appends a UTF-8 text, lower-cased.
    void append(std::string_view utf8);
    void append(const QString& text);
  };

  QString name;
  TermSet singles;
  TermSet shortHighSignalSingles;
  TermSet phrases;  // normalised, at least 6 characters
  // For each first word of a phrase, the most words a phrase starting with it has: the phrase
  // search tries only the word runs that can be a phrase.
  std::unordered_map<std::string, std::uint32_t, TermHash, std::equal_to<>> phraseWordsByFirstWord;

  // The phrase filter: lower-cased and normalised, kept from 6 characters up, repeats ignored.
  void addPhrase(std::string_view utf8);
  bool isEmpty() const { return phrases.empty() && singles.empty(); }

  // The lower-cased text with every run of characters other than a-z and 0-9 turned into one
  // blank, trimmed, and one blank put before and after.
  static QString normalizeHaystack(const QString& text);
};

class ContextIntelligence {
 public:
  // Reads the optional medical asset file at `assetPath`; empty resolves the default place
  // (beside the executable, else under the working folder).
  explicit ContextIntelligence(QString assetPath = {});
  ContextIntelligence(const ContextIntelligence&) = delete;
  ContextIntelligence& operator=(const ContextIntelligence&) = delete;

  // Builds the vocabularies once (built-in lists plus the optional medical asset file).
  void ensureLoaded();
  SmartContextVerdict evaluate(const ForegroundInfo& info, const FocusConfig& config) const;

  bool isLoaded() const;

  // "assets/gazetteers/mesh.json" beside the executable when it is there, else the same
  // path relative to the working folder.
  static QString defaultAssetPath();

  // The loaded vocabulary of that field, or null.
  const Gazetteer* gazetteer(const QString& name) const;

 private:
  static std::optional<std::string_view> _singleTokenMatch(std::string_view token, const Gazetteer::TermSet& singles);
  static SmartContextVerdict _scoreAgainst(const Gazetteer::Haystack& text, const Gazetteer& gazetteer);
  void _addAssetTerms(Gazetteer::TermSet& singles, std::vector<std::string>& phrases) const;

  QString _assetPath;
  std::vector<Gazetteer> _gazetteers;  // empty until loaded
  bool _loaded = false;
};
