/*
 * Tests ContextIntelligence, which classifies a window's title and URL against per-field
 * vocabularies and returns a SmartContextVerdict with a reason of the form field:kind. An instance
 * is built with an asset path and gives no match until ensureLoaded reads the built-in
 * vocabularies plus any extra terms from that JSON file. A missing or broken file leaves only the
 * built-ins. The case tables pass windows through evaluate, with smart context enabled for a given
 * field list, and compare the matched flag and reason. Other tests cover text normalisation,
 * length and stemming rules, and which asset path is chosen by default.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "core/guard/context_intelligence.h"
#include "temp_home.h"

// Lets GoogleTest print QString values as quoted text in failure messages.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// Every case starts from the defaults with smart context switched on, so only the field list
// varies.
FocusConfig withFields(QStringList fields) {
  FocusConfig config = FocusConfig::defaults();
  config.smartContextEnabled = true;
  config.smartContextFields = std::move(fields);
  return config;
}

// Every test window has the process name browser; only the title and URL vary.
ForegroundInfo window(std::string title, std::string url = {}) {
  ForegroundInfo info;
  info.processName = "browser";
  info.title = std::move(title);
  info.url = std::move(url);
  return info;
}

// A vocabulary set loaded with the asset file at `path` (a missing path gives the built-ins).
std::unique_ptr<ContextIntelligence> loaded(const QString& path) {
  auto ci = std::make_unique<ContextIntelligence>(path);
  ci->ensureLoaded();
  return ci;
}

QString missingAsset() { return QStringLiteral("/nonexistent/assets/gazetteers/mesh.json"); }

// Loaded once and shared through a function-local static, because the built-ins are the same for
// every test that uses them.
const ContextIntelligence& builtIns() {
  static const auto shared = loaded(missingAsset());
  return *shared;
}

struct Case {
  const char* name;
  QStringList fields;
  std::string title;
  std::string url;
  QString reason;  // empty: negative
};

// An empty reason also stands for matched being false, so each row checks both.
void expectCases(const ContextIntelligence& ci, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const SmartContextVerdict v = ci.evaluate(window(c.title, c.url), withFields(c.fields));
    EXPECT_EQ(v.matched, !c.reason.isEmpty()) << c.name;
    EXPECT_EQ(v.reason, c.reason) << c.name;
  }
}

const QStringList kMedicine = {"medicine"};
const QStringList kLaw = {"law"};

TEST(ContextIntelligence, BuiltInVocabularies) {
  // Text is split into lower-case words on punctuation, and matches fall only on whole-word
  // boundaries. Title and URL are joined, so a phrase can span them. A phrase gives multi. A known
  // acronym gives single-acronym. A single of 6 or more letters counts alone as single-long, while
  // 4- and 5-letter singles need two different ones to give single. 3-letter singles never match,
  // and law has no acronyms.
  expectCases(builtIns(), {
      {"no fields", {}, "Heart attack warning signs", "", ""},
      {"empty title and url", kMedicine, "", "", ""},
      {"blank title and url", kMedicine, "   ", " \t", ""},
      {"punctuation only", kMedicine, "--- | ---", "", ""},
      {"phrase as whole words", kMedicine, "Heart attack warning signs", "", "medicine:multi"},
      {"phrase across punctuation", kMedicine, "HEART-ATTACK!!", "", "medicine:multi"},
      {"phrase run together", kMedicine, "Heartattack warning signs", "", ""},
      {"phrase inside a longer word", kMedicine, "sweetheart attacks", "", ""},
      {"phrase joins title and url", kMedicine, "Heart", "attack.example", "medicine:multi"},
      {"longest phrase of a first word", kMedicine, "What is congestive heart failure", "", "medicine:multi"},
      {"phrase cut off at the end", kMedicine, "Buy high blood", "", ""},
      {"phrase in the url", kMedicine, "Reader", "https://example.org/blood-pressure/chart", "medicine:multi"},
      {"non-ascii text around a phrase", kMedicine, "\xC3\x9C" "berblick: Heart Attack \xE2\x80\x93 Ursachen", "",
       "medicine:multi"},
      {"short phrase entry is dropped, acronym counts", kMedicine, "PCOS forum", "", "medicine:single-acronym"},
      {"singles shorter than 4 never match", kMedicine, "MRI ECG EKG IBS", "", ""},
      {"long single", kMedicine, "Metformin dosage", "", "medicine:single-long"},
      {"long single in the url", kMedicine, "Search", "https://pubmed.ncbi.nlm.nih.gov/123", "medicine:single-long"},
      {"fibroids", kMedicine, "fibroids", "", "medicine:single-long"},
      {"one short single is not enough", kMedicine, "tumor board", "", ""},
      {"repeated short single counts once", kMedicine, "Tumor, tumor, TUMOR", "", ""},
      {"two different short singles", kMedicine, "tumor and lupus", "", "medicine:single"},
      {"short single by s stem plus another", kMedicine, "ovarys lupus", "", "medicine:single"},
      {"law phrase", kLaw, "Statute of Frauds outline", "", "law:multi"},
      {"law case name", kLaw, "Roe v. Wade (1973)", "", "law:multi"},
      {"law long single", kLaw, "Petition for certiorari", "", "law:single-long"},
      {"law two short singles", kLaw, "judge and jury", "", "law:single"},
      {"law has no acronyms", kLaw, "PCOS forum", "", ""},
      {"unrelated", {"medicine", "law"}, "Cat videos compilation", "https://video.example.com/watch?v=1", ""},
  });
}

TEST(ContextIntelligence, FieldsAreTriedInOrderAndUnknownOnesSkipped) {
  // The title hits both vocabularies, so the first listed field decides. A field with no verdict,
  // or an unknown field name, is passed over.
  const std::string both = "Medical malpractice after a heart attack";
  expectCases(builtIns(), {
      {"medicine first", {"medicine", "law"}, both, "", "medicine:multi"},
      {"law first", {"law", "medicine"}, both, "", "law:multi"},
      {"first field without a verdict", {"law", "medicine"}, "Heart attack", "", "medicine:multi"},
      {"unknown field skipped", {"astronomy", "law"}, both, "", "law:multi"},
      {"only unknown fields", {"astronomy"}, both, "", ""},
  });
}

TEST(ContextIntelligence, NegativeUntilLoadedAndLoadsOnce) {
  // Before ensureLoaded there is no match. A second ensureLoaded call must change nothing.
  ContextIntelligence ci(missingAsset());
  EXPECT_FALSE(ci.isLoaded());
  EXPECT_FALSE(ci.evaluate(window("Heart attack"), withFields(kMedicine)).matched);
  ci.ensureLoaded();
  ci.ensureLoaded();
  EXPECT_TRUE(ci.isLoaded());
  EXPECT_EQ(ci.evaluate(window("Heart attack"), withFields(kMedicine)).reason, "medicine:multi");
  ASSERT_NE(ci.gazetteer("law"), nullptr);
  EXPECT_TRUE(ci.gazetteer("law")->shortHighSignalSingles.empty());
  // PCOS matched above as an acronym, and this shows the short entry did not go into the phrases.
  EXPECT_FALSE(ci.gazetteer("medicine")->phrases.contains("pcos"));
}

TEST(ContextIntelligence, NormalizeHaystack) {
  struct Norm { QString in, out; };
  // Output is padded with one space on each side, even for empty input. Anything other than ASCII
  // letters and digits acts as a separator, and runs of separators collapse to one space, so Café
  // 10mg becomes " caf 10mg ".
  const std::vector<Norm> cases = {
      {"", "  "},
      {"Heart Attack", " heart attack "},
      {"  --Heart\u2014ATTACK!!  ", " heart attack "},
      {"a.b..c", " a b c "},
      {"Caf\u00e9 10mg", " caf 10mg "},
  };
  for (const Norm& c : cases) EXPECT_EQ(Gazetteer::normalizeHaystack(c.in), c.out) << c.in.toStdString();
}

class AssetFile : public ::testing::Test {
 protected:
  // Writes the bytes to mesh.json in the test's temporary folder and returns that path for
  // loaded().
  QString write(const QByteArray& bytes) {
    const QString path = _dir.filePath("mesh.json");
    TempHome::writeFile(path, bytes);
    return path;
  }
  QTemporaryDir _dir;
};

TEST_F(AssetFile, AddsMedicalTerms) {
  // Asset singles are lower-cased and phrases normalised, a number becomes its text form, and only
  // the single and multi keys are read.
  const auto ci = loaded(write(R"({
    "single": ["Cortisol", "viruse", "virus", "tax", "bra", 42, ""],
    "multi": ["acute pain", "Acute Otitis-Media", "abc", "", 12345678],
    "other": ["ignored term"]
  })"));
  // viruses first loses es to become virus, a 5-letter single that stops there, so it needs lupus
  // beside it. taxes (5 letters) and bras (4) are too short to be stemmed at all.
  expectCases(*ci, {
      {"built-ins kept", kMedicine, "Heart attack", "", "medicine:multi"},
      {"asset phrase normalised", kMedicine, "acute otitis media in children", "", "medicine:multi"},
      {"asset single lower-cased", kMedicine, "CORTISOL levels", "", "medicine:single-long"},
      {"number as text form", kMedicine, "Code 12345678", "", "medicine:multi"},
      {"es stem before s stem", kMedicine, "viruses", "", ""},
      {"es stem is short", kMedicine, "viruses and lupus", "", "medicine:single"},
      {"es needs 6 characters", kMedicine, "taxes lupus", "", ""},
      {"s needs 5 characters", kMedicine, "bras lupus", "", ""},
      {"short phrase dropped", kMedicine, "abc", "", ""},
      {"other keys ignored", kMedicine, "ignored term", "", ""},
      {"law untouched", kLaw, "Cortisol", "", ""},
  });

  // Without the short stem, the "s" rule reaches the long one.
  const auto stems = loaded(write(R"({"single": ["viruse"]})"));
  // With only viruse present, the es stem virus finds nothing, so the s stem viruse is tried, and
  // as a 6-letter single it matches alone.
  expectCases(*stems, {{"s stem after es stem fails", kMedicine, "viruses", "", "medicine:single-long"}});
}

TEST_F(AssetFile, MissingOrMalformedLeavesBuiltIns) {
  struct Broken { const char* name; QByteArray bytes; bool cortisol; };
  // In the last case the multi list has the wrong type, but the single list is still taken, so one
  // good list is used even when its sibling is not.
  const std::vector<Broken> cases = {
      {"bad json", R"({"single": ["cortisol")", false},
      {"not an object", R"(["cortisol"])", false},
      {"lists of the wrong kind", R"({"single": "cortisol", "multi": {"a": "acute otitis media"}})", false},
      {"one good list", R"({"single": ["cortisol"], "multi": "acute otitis media"})", true},
      {"empty file", "", false},
  };
  std::vector<std::pair<std::string, std::unique_ptr<ContextIntelligence>>> sets;
  sets.emplace_back("missing", loaded(_dir.filePath("absent.json")));
  for (const Broken& c : cases) sets.emplace_back(c.name, loaded(write(c.bytes)));
  // Entry 0 is the missing file, so entry i belongs to cases[i - 1]. Every set must keep the
  // built-ins, and none may gain the asset phrase.
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const auto& [name, ci] = sets[i];
    const bool cortisol = i > 0 && cases[i - 1].cortisol;
    EXPECT_EQ(ci->evaluate(window("Heart attack"), withFields(kMedicine)).reason, "medicine:multi") << name;
    EXPECT_EQ(ci->evaluate(window("PCOS"), withFields(kMedicine)).reason, "medicine:single-acronym") << name;
    EXPECT_EQ(ci->evaluate(window("Roe v Wade"), withFields(kLaw)).reason, "law:multi") << name;
    EXPECT_EQ(ci->evaluate(window("cortisol"), withFields(kMedicine)).matched, cortisol) << name;
    EXPECT_FALSE(ci->evaluate(window("acute otitis media"), withFields(kMedicine)).matched) << name;
  }
}

TEST(ContextIntelligence, ShippedAssetAddsTerms) {
  // QB_SOURCE_DIR must name the source tree for the shipped asset to be found.
  const QString path = qEnvironmentVariable("QB_SOURCE_DIR") + "/assets/gazetteers/mesh.json";
  const auto ci = loaded(path);
  expectCases(*ci, {
      {"asset phrase", kMedicine, "Myocardial infarction - overview", "", "medicine:multi"},
      {"asset single", kMedicine, "Pharmacology flashcards", "", "medicine:single-long"},
  });
  // The shared built-ins lack this word, which shows the match comes from the asset.
  EXPECT_FALSE(builtIns().evaluate(window("Pharmacology flashcards"), withFields(kMedicine)).matched);
}

TEST(ContextIntelligence, DefaultAssetPathPrefersTheExecutableFolder) {
  TempHome home;  // the working folder is a fresh temporary folder
  TempHome::writeFile("assets/gazetteers/mesh.json", R"({"single": ["workingfolderterm"]})");
  // With no assets beside the executable, the default is the relative path under the working
  // folder.
  EXPECT_EQ(ContextIntelligence::defaultAssetPath(), "assets/gazetteers/mesh.json");
  {
    ContextIntelligence ci;
    ci.ensureLoaded();
    EXPECT_TRUE(ci.evaluate(window("workingfolderterm"), withFields(kMedicine)).matched);
  }

  // A copy beside the executable takes priority. It is removed right after loading, which shows
  // the terms are read at ensureLoaded and kept in memory.
  const QString beside = QCoreApplication::applicationDirPath() + "/assets";
  ASSERT_FALSE(QDir(beside).exists()) << "the test folder must not hold assets of its own";
  TempHome::writeFile(beside + "/gazetteers/mesh.json", R"({"single": ["executablefolderterm"]})");
  ContextIntelligence ci;
  ci.ensureLoaded();
  QDir(beside).removeRecursively();
  EXPECT_TRUE(ci.evaluate(window("executablefolderterm"), withFields(kMedicine)).matched);
  EXPECT_FALSE(ci.evaluate(window("workingfolderterm"), withFields(kMedicine)).matched);
}

}  // namespace
