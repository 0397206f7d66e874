// The sign-in and friends overlay on the real service against the local stand-in (QB_BACKEND_URL,
// QB_BACKEND_KEY and the outbox QB_BACKEND_OUTBOX, set by the test set-up): a code read from the
// outbox signs in, a friend is added by share code (and refused the second time), and a new
// code within the stand-in's interval shows the backend's refusal in the form.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "../../backend/standin/standin_fixture.h"
#include "core/backend/auth_session.h"
#include "core/study_with_me/screen_service.h"
#include "core/study_with_me/study_with_me.h"
#include "kit_fixture.h"
#include "overlay_driver.h"
#include "screens/study_with_me/friends_manager.h"
#include "screens/study_with_me/sign_in_overlay.h"

namespace {
constexpr int kWait = 15000;

TEST(FriendsOverlayEndToEnd, SignsInByCodeAddsAFriendAndShowsTheCodeInterval) {
  Standin standin;
  ASSERT_TRUE(standin.ok()) << "QB_BACKEND_URL not set (scripts/run-tests sets them)";

  // The friend, signed in over HTTP; the code the user types is the friend's share code.
  const User bob = standin.signIn("bob");
  const QString bobName = QStringLiteral("Bob");
  const Reply row = standin.patch("/rest/v1/profiles?id=eq." + enc(bob.id), {{"display_name", "Bob"}}, bob);
  ASSERT_TRUE(row.json.is_array() && row.json.size() == 1) << row.body.toStdString();
  const QString bobCode = QString::fromStdString(row.json[0].value("share_code", ""));
  ASSERT_FALSE(bobCode.isEmpty());

  // The user: the real service and client behind the overlay.
  QTemporaryDir folder;
  BackendClient::Options options;
  options.config.baseUrl = QUrl(standin.url());
  options.config.publishableKey = QString::fromUtf8(standin.key());
  options.store = std::make_shared<FileSessionStore>(folder.path());
  auto* client = new BackendClient(options);
  std::optional<std::expected<void, QString>> initialised;
  client->initialize([&](std::expected<void, QString> r) { initialised = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return initialised.has_value(); }, kWait));
  ASSERT_TRUE(*initialised);
  StudyWithMeService service;
  service.attachClient(client);
  bool ready = false;
  service.markReady([&] { ready = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready; }, kWait));
  LiveScreenService screens(service);

  KitStage stage(QBThemeMode::linenLight, {900, 720});
  OverlayDriver drive{&stage.root};
  auto* overlay = new SignInAndFriendsOverlay(screens, {}, {}, &stage.root);
  overlay->setGeometry(QRect(QPoint(190, 40), SignInAndFriendsOverlay::panelSize(stage.root.size())));
  stage.root.show();
  QApplication::processEvents();

  const QString email = QStringLiteral("ann-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
  drive.type("Email", email);
  drive.tap("Send sign-in code");
  ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->phase() != SignInPhase::sending; }, kWait));
  ASSERT_EQ(overlay->phase(), SignInPhase::codeEntry) << overlay->shownMessage().toStdString();
  const auto code = standin.lastCode(email.toUtf8());
  ASSERT_TRUE(code) << "no code in the outbox";
  drive.type("Code", QString::fromUtf8(*code));
  drive.tap("Verify");
  ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->phase() == SignInPhase::signedIn; }, kWait))
      << overlay->shownMessage().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return drive.find("Add") != nullptr; }, kWait)) << "the friends manager shows";

  struct Step {
    QString code;
    QString line;
  } steps[] = {
      {bobCode, QStringLiteral("Request sent to ") + bobName + QLatin1Char('.')},
      {bobCode, QStringLiteral("You're already connected (or pending).")},
      {QStringLiteral("quorbi-nobody0"), QStringLiteral("No friend with that code.")},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line.toStdString());
    drive.type("Share code", s.code);
    drive.tap("Add");
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->shownMessage() == s.line; }, kWait))
        << overlay->shownMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return drive.enabled("Add"); }, kWait));
  }
  // The backend shows the asked user's profile to the asker only once accepted: "Friend" until then.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return overlay->manager()->friendsList()->shownLines() == QStringList{"# Sent (waiting)", "Friend"}; }, kWait))
      << overlay->manager()->friendsList()->shownLines().join(" | ").toStdString();

  drive.tap("Sign out");
  ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->phase() == SignInPhase::idle; }, kWait));
  drive.type("Email", email);
  drive.tap("Send sign-in code");
  ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->phase() != SignInPhase::sending; }, kWait));
  EXPECT_EQ(overlay->phase(), SignInPhase::idle);
  EXPECT_TRUE(overlay->shownMessage().startsWith(QStringLiteral("Could not send link: ")) &&
              overlay->shownMessage().contains(QStringLiteral("seconds")))
      << overlay->shownMessage().toStdString();
  delete overlay;
}

}  // namespace
