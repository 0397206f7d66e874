// Sharing focus profiles from the home screen against the local stand-in: the screen's user
// shares a profile from its editor and imports a friend's code through the import dialog; the
// friend is a second user driven through the service.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QTemporaryDir>

#include "core/home_model/profile_sharing.h"
#include "overlay_rig.h"
#include "screens/home/overlay_parts.h"
#include "screens/home/profile_dialogs.h"
#include "standin_users.h"

using namespace standin;

namespace {

std::optional<SharedProfilePreview> lookUp(User& user, const QString& code) {
  auto found = awaitValue<std::optional<SharedProfilePreview>>(
      [&](auto done) { user.service->lookupProfileByCode(code, done); });
  return found ? *found : std::nullopt;
}

// The texts an overlay shows.
QStringList shownTexts(const QWidget* root) {
  QStringList texts;
  for (QBTextView* t : OverlayRig::all<QBTextView>(root))
    if (t->isVisible()) texts << t->text();
  return texts;
}

// Clicks a control once it shows: rows rebuilt after an answer show on the next turn of the loop.
void clickOnceShown(OverlayRig& rig, const QString& name) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.find(name) != nullptr; }, 1000)) << name.toStdString();
  rig.click(name);
}

void signInAs(User& user, const Env& env, const char* who, const QString& name) {
  user.signIn(env, uniqueEmail(who));
  ASSERT_TRUE(awaitVoid([&](auto d) { user.service->updateDisplayName(name, d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return user.me() && user.me()->displayName == name; }, kLive));
}

TEST(ProfileSharingOnScreen, ShareFromTheEditorUnshareAndImportAFriendsCode) {
  const Env env;
  ASSERT_TRUE(env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  QTemporaryDir annFolder, bobFolder;
  User ann(env, annFolder.path()), bob(env, bobFolder.path());
  ASSERT_NO_FATAL_FAILURE(signInAs(ann, env, "ann", "Ann"));
  ASSERT_NO_FATAL_FAILURE(signInAs(bob, env, "bob", "Bob"));
  ServiceProfileSharing sharing(*ann.service);
  OverlayRig rig(0, {}, {1100, 720}, &sharing);

  // Ann shares her active profile with unsaved edits: the code shows, is stored and copies.
  const QString activeId = rig.e().config().activeProfileId;
  rig.overlays->openProfileEditor(activeId);
  ProfileEditorDialog* editor = rig.overlays->profileEditor();
  ASSERT_NE(editor, nullptr);
  editor->name()->setText("  Anatomy and physiology review ");
  editor->study()->setText("35");
  editor->wordInput()->setText("histology");
  editor->addTerm();
  rig.click("Share");
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->shareCode().has_value(); }, kLive)) << rig.toasts.back().toStdString();
  const QString code = *editor->shareCode();
  EXPECT_TRUE(code.startsWith("prof-") && code.size() == 11) << code.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownTexts(editor).contains(code); }, 1000)) << "the share row shows the code";
  EXPECT_EQ(rig.file().profiles[0].shareCode, code);
  EXPECT_EQ(rig.file().profiles[0].name, "Profile 1") << "sharing saves only the code";
  clickOnceShown(rig, "Copy");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), code);

  // Bob finds the copy taken at publishing.
  const auto shared = lookUp(bob, code);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->authorDisplayName, "Ann");
  EXPECT_EQ(shared->name, "Anatomy and physiolo");
  EXPECT_EQ(shared->studyMinutes, 35);
  EXPECT_TRUE(shared->allowedTerms.contains("histology"));

  // Unshare takes it off the service; sharing again gives a new code.
  clickOnceShown(rig, "Unshare");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->shareCode() && !editor->busy(); }, kLive));
  EXPECT_EQ(rig.toasts.back(), "Profile unpublished.");
  EXPECT_FALSE(rig.file().profiles[0].shareCode);
  EXPECT_FALSE(lookUp(bob, code));
  clickOnceShown(rig, "Share");
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->shareCode().has_value(); }, kLive));
  EXPECT_NE(*editor->shareCode(), code);
  rig.host()->close();

  // Bob publishes; Ann looks his code up in the import dialog, sees the preview and imports it.
  const FocusProfile bobs{.id = "1", .name = "Bob's cardio", .studyMinutes = 40, .breakMinutes = 8, .allowedTerms = {"ECG"}};
  auto published = awaitValue<std::expected<QString, QString>>([&](auto d) { bob.service->publishProfile("Bob", bobs, d); });
  ASSERT_TRUE(published && *published);
  rig.click("Profile 1");
  rig.click("Import");
  ProfileImportDialog* dialog = rig.overlays->profileImport();
  ASSERT_NE(dialog, nullptr);
  dialog->code()->setText("prof-000000");
  rig.click("Lookup");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->state().busy; }, kLive));
  EXPECT_EQ(dialog->state().error, "No profile found with that code.");
  dialog->code()->setText(" " + **published + "  ");
  rig.click("Lookup");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts(dialog).contains("Bob's cardio"); }, kLive));
  const QStringList preview = shownTexts(dialog);
  for (const char* text : {"Bob's cardio", "Created by Bob", "40m study", "8m break", "1 term"})
    EXPECT_TRUE(preview.contains(text)) << text << " in " << preview.join(" | ").toStdString();
  EXPECT_FALSE(preview.contains("No profile found with that code."));
  rig.click("Import");
  EXPECT_EQ(rig.toasts.back(), "Imported \"Bob's cardio\".");
  EXPECT_FALSE(rig.host()->isOpen());
  ASSERT_EQ(rig.file().profiles.size(), 2);
  const FocusProfile imported = rig.file().profiles[1];
  EXPECT_EQ(imported.name, "Bob's cardio");
  EXPECT_FALSE(imported.shareCode);
  EXPECT_EQ(rig.file().activeProfileId, activeId) << "an import does not become active by itself";

  // The imported profile is usable: chosen at rest it sets the timer, the lengths and the words.
  rig.click("Profile 1");
  rig.click("Bob's cardio", rig.host());
  EXPECT_EQ(rig.file().activeProfileId, imported.id);
  EXPECT_EQ(rig.e().config().studyMinutes, 40);
  EXPECT_EQ(rig.e().config().allowedTerms, QStringList{"ECG"});
  EXPECT_EQ(rig.e().remaining(), 40 * 60);
  EXPECT_NE(rig.find("Bob's cardio"), nullptr) << "the pill names the imported profile";
}

}  // namespace
