/*
 * Tests the home model's input rules: whole-number parsing, turning the Customize form's text
 * fields into a saved FocusConfig, and the profile editor and profile list rules. settingsFromForm
 * takes the fields, the allowed terms, the current config and a file-size lookup. It returns
 * either the config or one message for the user. sizes() stands in for the file system by mapping
 * trimmed paths to byte counts, so no file is read. form() starts from the defaults and overrides
 * only the four number fields.
 */
#include <gtest/gtest.h>

#include "core/home_model/profile_rules.h"
#include "core/home_model/settings_form.h"
#include "core/home_model/whole_number.h"
#include "qt_printers.h"

namespace {

TEST(WholeNumber, DecimalAndHexadecimalInSixtyFourBits) {
  struct Case {
    const char* text;
    std::optional<qint64> value;
  };
  // Surrounding whitespace, one sign and a 0x or 0X prefix are accepted. Leading zeros stay
  // decimal, and the full qint64 range is allowed, INT64_MIN included. Anything outside that range
  // is refused, as are fractions, exponents, inner spaces, a sign after the prefix and non-ASCII
  // digits.
  const Case cases[] = {
      {"30", 30},
      {"  30\t", 30},
      {"010", 10},  // leading zeros stay decimal
      {"-3", -3},
      {"+7", 7},
      {"0x1F", 31},
      {"0XfF", 255},
      {"-0x10", -16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"0x8000000000000000", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"25.5", std::nullopt},
      {"abc", std::nullopt},
      {"0x", std::nullopt},
      {"-", std::nullopt},
      {"1e3", std::nullopt},
      {"0x-5", std::nullopt},
      {"1 2", std::nullopt},
      {"\u0661\u0662", std::nullopt},  // digits of another script
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseWholeNumber(QString::fromUtf8(c.text)), c.value);
  }
}

// Sizes of the sound files a test names; any other path names no file.
SoundFileSize sizes(std::initializer_list<std::pair<QString, qint64>> files) {
  // The pairs are copied into a list that the lambda captures by value, so they outlive the
  // initializer_list. The lookup compares against the trimmed path.
  QList<std::pair<QString, qint64>> list(files);
  return [list](const QString& path) -> std::optional<qint64> {
    for (const auto& [p, s] : list)
      if (p == path.trimmed()) return s;
    return std::nullopt;
  };
}

CustomizeFields form(const QString& study, const QString& brk = "5", const QString& grace = "10",
                     const QString& limit = "25") {
  CustomizeFields f = CustomizeFields::of(FocusConfig::defaults());
  f.study = study;
  f.breakLength = brk;
  f.grace = grace;
  f.soundLimit = limit;
  return f;
}

TEST(SettingsForm, NumbersAreBoundedAfterTheyParse) {
  struct Case {
    CustomizeFields fields;
    qint64 study, brk, grace, limit;
  };
  // The lower bounds, applied after parsing, are study and break at least 1, grace at least 0 and
  // the sound limit at least 1. Study and break have no cap at a day or a week. 35791394 is kept
  // as kMaxPhaseMinutes.
  const Case cases[] = {
      {form("0"), 1, 5, 10, 25},
      {form("25", "-3"), 25, 1, 10, 25},
      {form("25", "5", "-5"), 25, 5, 0, 25},
      {form("25", "5", "0"), 25, 5, 0, 25},
      {form("240"), 240, 5, 10, 25},
      {form(" 30 "), 30, 5, 10, 25},
      {form("1441", "10080"), 1441, 10080, 10, 25},  // a day and a week: no cap of a day
      {form("35791394"), kMaxPhaseMinutes, 5, 10, 25},
      {form("25", "0x5A"), 25, 90, 10, 25},
      {form("25", "5", "10", "0"), 25, 5, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields.study.toStdString() + "/" + c.fields.breakLength.toStdString());
    const auto saved = settingsFromForm(c.fields, {}, FocusConfig::defaults(), sizes({}));
    ASSERT_TRUE(saved) << saved.error().toStdString();
    EXPECT_EQ(saved->studyMinutes, c.study);
    EXPECT_EQ(saved->breakMinutes, c.brk);
    EXPECT_EQ(saved->graceSeconds, c.grace);
    EXPECT_EQ(saved->maxSoundSizeMb, c.limit);
  }
  // Text that is not a whole number, including an empty field, gets the one shared message.
  for (const CustomizeFields& bad : {form("25.5"), form("abc"), form(""), form("25", "5", "1s"), form("25", "5", "10", "")}) {
    EXPECT_EQ(settingsFromForm(bad, {}, FocusConfig::defaults(), sizes({})), std::unexpected(kWholeNumbersMessage));
  }
  // Beyond what the timer holds in whole seconds: refused, not cut.
  for (const CustomizeFields& tooLong : {form("35791395"), form("25", "99999999999")}) {
    // A length above kMaxPhaseMinutes is refused with its own message, never clamped down.
    EXPECT_EQ(settingsFromForm(tooLong, {}, FocusConfig::defaults(), sizes({})), std::unexpected(kPhaseTooLongMessage));
  }
  EXPECT_EQ(kPhaseTooLongMessage, "Study and break lengths can be at most 35791394 minutes.");
}

TEST(SettingsForm, SoundsAreCheckedAgainstTheLimitAsTyped) {
  struct Case {
    qint64 warningBytes;
    QString limit;
    std::optional<QString> toast;
  };
  // The limit is compared in bytes: 25 MB is 25·1048576 = 26214400. One byte over is refused even
  // though the message, rounded to one decimal, shows "25.0 MB". With a limit of 0, a 0-byte file
  // passes.
  const Case cases[] = {
      {26214400, "25", std::nullopt},
      {26214401, "25", "Warning sound is 25.0 MB. Limit is 25 MB."},
      {31457280, "25", "Warning sound is 30.0 MB. Limit is 25 MB."},
      {1, "0", "Warning sound is 0.0 MB. Limit is 0 MB."},
      {0, "0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warningBytes);
    CustomizeFields f = form("25", "5", "10", c.limit);
    f.warningSound = "beep.wav";
    const auto saved = settingsFromForm(f, {}, FocusConfig::defaults(), sizes({{"beep.wav", c.warningBytes}}));
    if (c.toast) EXPECT_EQ(saved, std::unexpected(*c.toast));
    else EXPECT_TRUE(saved);
  }
  CustomizeFields f = form("25");
  f.finishSound = " meow.ogg ";
  // 40 << 20 bytes is 40 MB. The padded path is trimmed before the size lookup.
  EXPECT_EQ(settingsFromForm(f, {}, FocusConfig::defaults(), sizes({{"meow.ogg", 40 << 20}})),
            std::unexpected(QString("Session complete sound is 40.0 MB. Limit is 25 MB.")));
  f.finishSound = "missing.ogg";
  const auto saved = settingsFromForm(f, {}, FocusConfig::defaults(), sizes({}));
  ASSERT_TRUE(saved) << "a path that names no file passes and is saved as typed";
  EXPECT_EQ(saved->sessionSoundPath, "missing.ogg");
}

TEST(SettingsForm, PathsAndWordsAreTrimmed) {
  FocusConfig current;
  current.monitorWithPomodoro = false;
  CustomizeFields f = form("25");
  f.warningSound = "  a.wav ";
  f.finishSound = "   ";
  f.background = " pic.png";
  // Blank terms are dropped and the rest are trimmed. A path of only spaces is saved as empty.
  const auto saved = settingsFromForm(f, {" pubmed ", "", "  ", "anki"}, current, sizes({}));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->warningSoundPath, "a.wav");
  EXPECT_EQ(saved->sessionSoundPath, "");
  EXPECT_EQ(saved->backgroundPath, "pic.png");
  EXPECT_EQ(saved->allowedTerms, (QStringList{"pubmed", "anki"}));
  EXPECT_TRUE(saved->monitorWithPomodoro);
  EXPECT_EQ(CustomizeFields::of(*saved).warningSound, "a.wav");

  // The limit is taken from the form when it parses, and from the current config's limit
  // otherwise.
  EXPECT_EQ(browseSoundLimit(form("25", "5", "10", "7"), current), 7);
  EXPECT_EQ(browseSoundLimit(form("25", "5", "10", "x"), current), 25);
}

TEST(SettingsForm, AllowedWordsAreAddedOnceInAnyCase) {
  QStringList terms{"pubmed"};
  // A term that matches an existing one ignoring case still returns true, which tells the caller
  // to clear the input, but adds nothing.
  EXPECT_TRUE(addAllowedTerm(terms, "PubMed"));
  EXPECT_EQ(terms, QStringList{"pubmed"}) << "a duplicate adds nothing and clears the input";
  EXPECT_FALSE(addAllowedTerm(terms, "   ")) << "blanks keep the input";
  // The term is trimmed before it is stored.
  EXPECT_TRUE(addAllowedTerm(terms, "  uworld "));
  EXPECT_EQ(terms, (QStringList{"pubmed", "uworld"}));
}

FocusConfig withProfiles(int n) {
  FocusConfig c;
  // Profile ids run "1" to "n", with names "Profile N" and 25/5 minutes. The first profile is the
  // active one.
  for (int i = 0; i < n; ++i) c.profiles.append({QString::number(i + 1), QString("Profile %1").arg(i + 1), 25, 5, {}, {}});
  c.activeProfileId = "1";
  return c;
}

TEST(ProfileRules, SaveCutsTheNameAndBoundsTheNumbers) {
  struct Case {
    QString name, study, brk;
    QString savedName;
    qint64 savedStudy, savedBreak;
  };
  const FocusConfig config = withProfiles(2);
  // Names are trimmed and cut to 20 UTF-16 units. A blank name gets the first "Profile N" not yet
  // taken. A blank study falls back to 25, an unparsable break to 5, and study 0 to 1. Hex is
  // accepted. The emoji case shows that a cut never splits a surrogate pair.
  const Case cases[] = {
      {"Twenty-five characters!!", "30", "5", "Twenty-five characte", 30, 5},
      {"  Deep  ", "0", "abc", "Deep", 1, 5},
      {"   ", "", "", "Profile 3", 25, 5},  // blank: the first free suggested name
      {"Long", "100000", "0x10", "Long", 100000, 16},
      {QString(19, 'a') + QString::fromUtf8("\U0001F600"), "25", "5", QString(19, 'a'), 25, 5},  // no half emoji
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    ProfileEditorFields f = ProfileEditorFields::of(nullptr, config);
    f.name = c.name;
    f.study = c.study;
    f.breakLength = c.brk;
    const FocusProfile p = profile_rules::fromEditor(f, config);
    EXPECT_EQ(p.name, c.savedName);
    EXPECT_EQ(p.studyMinutes, c.savedStudy);
    EXPECT_EQ(p.breakMinutes, c.savedBreak);
    EXPECT_EQ(p.id, f.id);
  }
  for (const auto& [study, brk, refused] : {std::tuple{"35791394", "5", false}, std::tuple{"35791395", "5", true},
                                             std::tuple{"25", "0x7fffffff", true}, std::tuple{"x", "y", false}}) {
    ProfileEditorFields f = ProfileEditorFields::of(nullptr, config);
    f.study = study;
    f.breakLength = brk;
    // editorProblem reports only lengths above kMaxPhaseMinutes. Unparsable text such as "x" and
    // "y" is no problem here, since saving falls back to the defaults.
    EXPECT_EQ(profile_rules::editorProblem(f), refused ? std::optional(kPhaseTooLongMessage) : std::nullopt) << study;
  }
  ProfileEditorFields f = ProfileEditorFields::of(&config.profiles[1], config);
  // 300 terms of over 150 characters each test both caps: the count is cut to kMaxTerms and each
  // term to kMaxTermLength.
  for (int i = 0; i < 300; ++i) f.terms << QString(150, 'w') + QString::number(i);
  f.shareCode = "prof-abcdef";
  const FocusProfile p = profile_rules::fromEditor(f, config);
  EXPECT_EQ(p.allowedTerms.size(), FocusProfile::kMaxTerms);
  EXPECT_EQ(p.allowedTerms[0].size(), FocusProfile::kMaxTermLength);
  EXPECT_EQ(p.shareCode, "prof-abcdef") << "a shared profile keeps its code";
}

TEST(ProfileRules, LimitsAndPillTexts) {
  // Seven profiles can still take another, and eight cannot.
  EXPECT_TRUE(profile_rules::canAdd(withProfiles(7)));
  EXPECT_FALSE(profile_rules::canAdd(withProfiles(8)));
  const FocusConfig two = withProfiles(2);
  EXPECT_TRUE(profile_rules::canDelete(two, "2"));
  // Deleting is refused for the active profile and for the only profile left.
  EXPECT_FALSE(profile_rules::canDelete(two, "1")) << "the active profile";
  EXPECT_FALSE(profile_rules::canDelete(withProfiles(1), "1"));

  EXPECT_EQ(profile_rules::pillLabel(two, std::nullopt), "Profile 1");
  EXPECT_EQ(profile_rules::pillLabel(two, QString("2")), "\u2192 Profile 2");
  // The pill shows the active name, or an arrow and the queued profile's name. A queued id that
  // names no profile falls back to the active one, and a config without profiles reads "Profile".
  EXPECT_EQ(profile_rules::pillLabel(two, QString("gone")), "\u2192 Profile 1") << "a stale queue names the active one";
  EXPECT_EQ(profile_rules::pillLabel(FocusConfig{}, std::nullopt), "Profile");
  EXPECT_EQ(profile_rules::pillTooltip(two, QString("2")),
            "Switching to Profile 2 at the next session \u2014 click to change");
  EXPECT_EQ(profile_rules::pillTooltip(two, std::nullopt), "Profiles \u2014 click to switch or edit");

  FocusProfile p{"9", "Deep", 50, 10, {"pubmed"}, {}};
  // The row detail always writes "terms", while termCountText uses the singular for 1.
  EXPECT_EQ(profile_rules::replaceRowDetail(p), "Study 50m \u00b7 Break 10m \u00b7 1 terms");
  EXPECT_EQ(profile_rules::termCountText(1), "1 term");
  EXPECT_EQ(profile_rules::termCountText(0), "0 terms");

  FocusConfig c = two;
  c.allowedTerms = {};
  // A config counts as drifted when its allowed terms differ from the profile's.
  EXPECT_FALSE(profile_rules::drifted(c, c.profiles[0]));
  c.allowedTerms = {"a"};
  EXPECT_TRUE(profile_rules::drifted(c, c.profiles[0]));
}

}  // namespace
