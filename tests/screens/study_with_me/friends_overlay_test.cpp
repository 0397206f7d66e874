// The sign-in and friends overlay offscreen against a service whose calls the test settles: the
// sign-in phases and their lines, the friends list's groups, each profile card's rules and
// outcomes, and answers that arrive after the overlay has closed.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include "core/study_with_me/friends_model.h"
#include "kit/form_controls.h"
#include "kit_fixture.h"
#include "overlay_driver.h"
#include "pending_screen_service.h"
#include "screens/study_with_me/friends_manager.h"
#include "screens/study_with_me/profile_cards.h"
#include "screens/study_with_me/sign_in_overlay.h"
#include "screens/study_with_me/swm_controls.h"

namespace {

// A fixed instant, so every edge built below carries the same request time and each accepted edge
// an acceptance time exactly 60 s later.
const QDateTime kT0 = QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00Z"), Qt::ISODate);

// The profile always has the id "me", which edge() also uses as the user's side. Its share code is
// the one the "oneself" add-friend case types and the one the copy test expects on the clipboard.
MyProfile profile(const QString& name = QStringLiteral("Me")) {
  MyProfile p;
  p.id = QStringLiteral("me");
  p.displayName = name;
  p.shareCode = QStringLiteral("quorbi-abc123");
  return p;
}

// Builds an edge between "me" and another user. With accepted false, mine picks the group: mine
// true is a request the user sent ("Sent (waiting)"), and mine false is one the user received
// ("Pending requests"). Setting acceptedAt moves the edge into "Friends", and the list test checks
// that field to tell friends from requests.
FriendEdge edge(const QString& other, const QString& name, bool accepted, bool mine) {
  FriendEdge f;
  f.myId = QStringLiteral("me");
  // userA and userB are ordered by QString's comparison. For "me" and "u1", 'm' sorts before 'u',
  // so userA is "me" and userB is "u1".
  f.userA = std::min(f.myId, other);
  f.userB = std::max(f.myId, other);
  f.requestedBy = mine ? f.myId : other;
  f.requestedAt = kT0;
  if (accepted) f.acceptedAt = kT0.addSecs(60);
  f.displayName = name;
  return f;
}

// Each test builds overlays on the stage root. The close callback only counts closes and never
// destroys the overlay, so a closed overlay stays alive and can still be checked.
class FriendsOverlay : public ::testing::Test {
 public:
  void open() {
    overlay = new SignInAndFriendsOverlay(
        fake, [this] { ++closes; }, [this](const FriendEdge& e) { viewed << e.otherId(); }, &stage.root);
    // The overlay takes the size panelSize() derives from the 900x720 stage and sits 190 px in and
    // 40 px down.
    overlay->setGeometry(QRect(QPoint(190, 40), SignInAndFriendsOverlay::panelSize(stage.root.size())));
    overlay->show();
    stage.root.show();
    QApplication::setActiveWindow(&stage.root);  // so the editors can take focus
    QApplication::processEvents();
  }
  // The profile is published before open(), so the overlay starts straight in the signed-in phase
  // with its friends manager built.
  void signedIn(const MyProfile& p = profile()) {
    fake.setMe(p);
    open();
    ASSERT_EQ(overlay->phase(), SignInPhase::signedIn);
  }
  // These forward to the driver so that cases, and the lambdas in AnswersAfterClosingTouchNothing,
  // can reach controls through the fixture.
  QWidget* find(const QString& name) { return drive.find(name); }
  void tap(const QString& name) { drive.tap(name); }
  bool enabled(const QString& name) { return drive.enabled(name); }
  QLineEdit* field(const QString& name) { return drive.field(name); }
  void type(const QString& name, const QString& text) { drive.type(name, text); }
  void enter(const QString& name) { drive.enter(name); }
  QString buttonLabel(const QString& name) { return drive.buttonLabel(name); }

  // Members are destroyed in reverse order of declaration, so the service, declared first, goes
  // last: after the stage and every overlay parented to its root.
  PendingScreenService fake;  // outlives the views that listen to it
  KitStage stage{QBThemeMode::linenLight, {900, 720}};
  OverlayDriver drive{&stage.root};
  // The QPointer turns null when the overlay is destroyed, so a later delete of an overlay the
  // stage root already removed does nothing.
  QPointer<SignInAndFriendsOverlay> overlay;
  int closes = 0;
  QStringList viewed;
};

// ---- sign-in

TEST_F(FriendsOverlay, AddressCheckSendsOnlyWhatLooksLikeAnAddress) {
  // In the cases, surrounding spaces are trimmed before the check, and "a@" counts as an address
  // while a text without "@" does not. Only a rough shape is required.
  struct Case {
    const char* typed;
    const char* sent;  // null: nothing sent
  } cases[] = {{"   ", nullptr}, {"someone.example.com", nullptr}, {"  a@ ", "a@"}, {" ann@example.test ", "ann@example.test"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case gets a fresh overlay, deleted at the end of the loop, so the next find() cannot
    // hit a form left over from the one before.
    open();
    type("Email", QString::fromUtf8(c.typed));
    enter("Email");
    if (!c.sent) {
      EXPECT_EQ(fake.count("requestSignInCode"), 0);
      EXPECT_EQ(overlay->phase(), SignInPhase::idle);
      EXPECT_TRUE(find("Enter a valid email.")) << "the error shows on the sign-in form";
    } else {
      EXPECT_EQ(fake.last("requestSignInCode").args, QStringList{c.sent});
      EXPECT_EQ(overlay->phase(), SignInPhase::sending);
      // The accepted address is refused at once, so no requestSignInCode call is left pending when
      // the next case starts.
      fake.pending("requestSignInCode").reject("x");
    }
    delete overlay;
  }
}

TEST_F(FriendsOverlay, CodeRequestRunsThenShowsTheCodeFormOrTheError) {
  open();
  type("Email", " ann@example.test ");
  tap("Send sign-in code");
  ASSERT_EQ(overlay->phase(), SignInPhase::sending);
  // The busy button is looked up by its busy label, so finding it shows that the label changed.
  EXPECT_EQ(buttonLabel(QStringLiteral("Sending\u2026")), QStringLiteral("Sending\u2026"));
  EXPECT_FALSE(enabled(QStringLiteral("Sending\u2026")));
  EXPECT_FALSE(field("Email")->isEnabled());
  // The count stays at 1 because Enter in the disabled field starts no second request.
  enter("Email");  // ignored while the request runs
  EXPECT_EQ(fake.count("requestSignInCode"), 1);

  fake.pending("requestSignInCode").resolve();
  EXPECT_EQ(overlay->phase(), SignInPhase::codeEntry);
  EXPECT_TRUE(find("Sent. Check your email for the 6-digit code or click the link."));
  // The message shows the trimmed address, while the field itself keeps the spaces as typed (see
  // the check of emailText() below).
  EXPECT_TRUE(find("We emailed a 6-digit code to ann@example.test. Paste it here, or click the magic link in the email."));

  // A second code within the backend's interval: its refusal shows on the sign-in form, address kept.
  tap("Resend");
  EXPECT_EQ(overlay->phase(), SignInPhase::sending);
  // The backend's refusal text is shown as it came, after "Could not send link: ".
  fake.pending("requestSignInCode").reject("For security purposes, you can only request this after 54 seconds.");
  EXPECT_EQ(overlay->phase(), SignInPhase::idle);
  EXPECT_TRUE(find("Could not send link: For security purposes, you can only request this after 54 seconds."));
  EXPECT_EQ(overlay->emailText()->text(), QStringLiteral(" ann@example.test "));
  EXPECT_EQ(buttonLabel("Send sign-in code"), QStringLiteral("Send sign-in code"));
}

// "123" has three characters and is refused without a call. " 1234 " trims to four characters and
// is sent together with the address.
TEST_F(FriendsOverlay, CodeCheckNeedsFourCharactersAndWaitsForTheProfile) {
  open();
  type("Email", "ann@example.test");
  tap("Send sign-in code");
  fake.pending("requestSignInCode").resolve();

  struct Case {
    const char* typed;
    const char* sent;
  } cases[] = {{"123", nullptr}, {" 1234 ", "1234"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type("Code", QString::fromUtf8(c.typed));
    enter("Code");
    if (!c.sent) {
      EXPECT_EQ(fake.count("verifyOtp"), 0);
      EXPECT_TRUE(find("Enter the code from your email."));
      continue;
    }
    // Both arguments are trimmed: the address and then the code.
    EXPECT_EQ(fake.last("verifyOtp").args, (QStringList{"ann@example.test", c.sent}));
    EXPECT_EQ(overlay->phase(), SignInPhase::verifying);
  }
  // While the code is being checked, none of the three buttons responds.
  EXPECT_FALSE(enabled("Resend"));
  EXPECT_FALSE(enabled(QStringLiteral("Verifying\u2026")));
  EXPECT_FALSE(enabled("Use a different email"));

  // Whatever the backend said, the line is the same, and the code stays for another try.
  fake.pending("verifyOtp").reject("Token has expired or is invalid");
  EXPECT_EQ(overlay->phase(), SignInPhase::codeEntry);
  EXPECT_TRUE(find("Code didn't match. Try again or resend."));
  EXPECT_EQ(overlay->codeText()->text(), QStringLiteral(" 1234 "));

  // Success alone changes nothing: the overlay waits, still closable, for the profile.
  tap("Verify");
  fake.pending("verifyOtp").resolve();
  EXPECT_EQ(overlay->phase(), SignInPhase::verifying);
  EXPECT_FALSE(enabled(QStringLiteral("Verifying\u2026")));
  // Closing still calls the close callback while verifying. The overlay stays alive here, so the
  // later profile still reaches it.
  tap("Close friends");
  EXPECT_EQ(closes, 1);
  fake.setMe(profile());
  EXPECT_EQ(overlay->phase(), SignInPhase::signedIn);
  EXPECT_EQ(overlay->shownMessage(), QString()) << "both messages cleared";
  EXPECT_TRUE(find("Friends"));
}

// "12" is too short, so Verify shows the code error without a call. "Use a different email" then
// goes back to idle, clearing the error and the code but keeping the typed address.
TEST_F(FriendsOverlay, DifferentEmailGoesBackKeepingTheAddress) {
  open();
  type("Email", "ann@example.test");
  tap("Send sign-in code");
  fake.pending("requestSignInCode").resolve();
  type("Code", "12");
  tap("Verify");
  ASSERT_TRUE(find("Enter the code from your email."));
  tap("Use a different email");
  EXPECT_EQ(overlay->phase(), SignInPhase::idle);
  EXPECT_EQ(overlay->errorMessage(), std::nullopt);
  EXPECT_EQ(overlay->codeText()->text(), QString());
  EXPECT_EQ(field("Email")->text(), QStringLiteral("ann@example.test"));
}

// Opened with no profile published, the overlay stays idle. Publishing a profile moves it to
// signedIn, and publishing none moves it back to the sign-in form.
TEST_F(FriendsOverlay, FaceFollowsTheProfileAndSignOut) {
  open();
  EXPECT_EQ(overlay->phase(), SignInPhase::idle) << "a stored sign-in whose profile still loads";
  fake.setMe(profile());
  EXPECT_EQ(overlay->phase(), SignInPhase::signedIn);
  fake.setMe(std::nullopt);  // signed out elsewhere
  EXPECT_EQ(overlay->phase(), SignInPhase::idle);
  EXPECT_TRUE(find("Sign in to share presence"));
  delete overlay;

  signedIn();
  // Text typed into the manager's share-code field must not survive sign-out; the manager is
  // removed once the sign-out finishes.
  type("Share code", "quorbi-half");
  tap("Sign out");
  // Tapping "Sign out" alone changes nothing. The phase, the email field and the manager change
  // only when the pending signOut resolves.
  EXPECT_EQ(overlay->phase(), SignInPhase::signedIn) << "until the sign-out finished";
  fake.pending("signOut").resolve();
  EXPECT_EQ(overlay->phase(), SignInPhase::idle);
  EXPECT_EQ(overlay->emailText()->text(), QString());
  EXPECT_FALSE(find("Done")) << "gone with the manager";
}

// ---- friends list

TEST(FriendSections, GroupsInOrderKeepingTheServiceOrderAndLeavingOutEmptyOnes) {
  // One edge per kind: in is a request received, sent is a request the user made, and a and b are
  // accepted.
  const FriendEdge in = edge("u1", "Ina", false, false), sent = edge("u2", "Sam", false, true),
                   a = edge("u3", "Abe", true, true), b = edge("u4", "Bea", true, false);
  struct Case {
    const char* what;
    QList<FriendEdge> friends;
    QStringList headings;
  } cases[] = {
      {"none", {}, {}},
      {"only sent", {sent}, {"Sent (waiting)"}},
      {"all three", {sent, b, in, a}, {"Pending requests", "Friends", "Sent (waiting)"}},
  };
  // The headings always come in the order Pending, Friends, Sent, whatever order the input has.
  // Groups with no members are left out, so an empty list gives no heading at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList headings;
    for (const FriendSection& s : friendSections(c.friends)) headings << s.heading;
    EXPECT_EQ(headings, c.headings);
  }
  // Within a group the service's order is kept: b comes before a as given, not sorted by name.
  const QList<FriendSection> all = friendSections({sent, b, in, a});
  EXPECT_EQ(all[1].members, (QList<FriendEdge>{b, a}));
}

// The empty-list line shows until a list is published. shownLines() marks headings with "# ", and
// the pending request is listed above the accepted friend even though it came second.
TEST_F(FriendsOverlay, ListRedrawsFromEachPublishedListAndOnlyFriendsOpenTheMenu) {
  signedIn();
  EXPECT_TRUE(find("No friends yet. Share your code or paste a friend's."));
  const FriendEdge pending = edge("u1", "Ina", false, false), accepted = edge("u3", "Abe", true, true);
  fake.setFriends({accepted, pending});
  FriendsList* list = overlay->manager()->friendsList();
  EXPECT_EQ(list->shownLines(), (QStringList{"# Pending requests", "Ina", "# Friends", "Abe"}));
  EXPECT_FALSE(find("No friends yet. Share your code or paste a friend's."));

  // Lets queued events run before the rows are pressed.
  QApplication::processEvents();
  // Each SwmFriendContextMenu wraps one row. A right press on the row is what asks the wrapper to
  // open a menu, so the loop presses every wrapped row.
  for (QWidget* w : list->findChildren<QWidget*>()) {
    auto* menu = dynamic_cast<SwmFriendContextMenu*>(w);
    if (!menu) continue;
    // The static_cast relies on the wrapper's child being a SwmFriendRow.
    auto* row = static_cast<SwmFriendRow*>(menu->child());
    const QPoint at(20, 20);
    // The press lands at (20, 20) inside the row, and its global position is mapped from the row,
    // as a real press would report it.
    QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    SwmContextMenu* opened = menu->openMenu();
    if (row->edge().acceptedAt) {
      ASSERT_TRUE(opened) << "a friend's row opens its menu";
      ASSERT_EQ(opened->chrome()->buttons().size(), 1);
      // The friend's menu has a single button. Tapping it calls the view callback, so viewed ends
      // up holding only the accepted friend's id.
      KitStage::tap(opened->chrome()->buttons()[0], {20, 20});
    } else {
      EXPECT_FALSE(opened) << "a pending request opens none";
    }
  }
  EXPECT_EQ(viewed, QStringList{"u3"});
}

// ---- add friend

TEST_F(FriendsOverlay, AddFriendOutcomes) {
  // With lookupError the lookup is refused. With match it resolves with that user. With neither it
  // resolves empty, meaning no such code. requestError, if set, then refuses the friend request.
  struct Case {
    const char* what;
    const char* typed;
    std::optional<QString> lookupError;
    std::optional<ShareCodeMatch> match;
    std::optional<QString> requestError;  // when a request is made
    QString line;
    bool error;
    bool textKept;
  } cases[] = {
      {"empty", "  ", {}, {}, {}, "Paste a friend's share code.", true, true},
      {"no such code", " quorbi-nobody ", {}, {}, {}, "No friend with that code.", true, true},
      {"lookup fails", "quorbi-x", "network down", {}, {}, "Couldn't send request: network down", true, true},
      {"already connected", "quorbi-ann", {}, ShareCodeMatch{"Ann", "u2"},
       QStringLiteral("duplicate key value violates unique constraint \"friendships_pkey\""),
       "You're already connected (or pending).", true, true},
      {"oneself", "quorbi-abc123", {}, ShareCodeMatch{"Me", "me"}, QStringLiteral("You can't add yourself."),
       "Couldn't send request: You can't add yourself.", true, true},
      {"sent", "quorbi-ann", {}, ShareCodeMatch{"Ann", "u2"}, std::nullopt, "Request sent to Ann.", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    signedIn();
    field("Share code")->setFocus();
    type("Share code", QString::fromUtf8(c.typed));
    tap("Add");
    // A blank field makes no lookup and shows "Paste a friend's share code." straight away.
    if (QString::fromUtf8(c.typed).trimmed().isEmpty()) {
      EXPECT_EQ(fake.count("lookupShareCode"), 0);
    } else {
      EXPECT_EQ(fake.last("lookupShareCode").args, QStringList{QString::fromUtf8(c.typed).trimmed()});
      // While the lookup runs, the Add button's label is the ellipsis alone.
      EXPECT_FALSE(enabled(QStringLiteral("\u2026"))) << "busy while it runs";
      // It keeps the keyboard while it runs, but the code sent stays as it is.
      EXPECT_TRUE(field("Share code")->hasFocus());
      // The keystroke leaves the text unchanged, so the field keeps focus but takes no input until
      // the answer.
      QTest::keyClicks(field("Share code"), "z");
      EXPECT_EQ(field("Share code")->text(), QString::fromUtf8(c.typed));
      if (c.lookupError) fake.pending("lookupShareCode").reject(*c.lookupError);
      else if (c.match) fake.pending("lookupShareCode").resolve(*c.match);
      else fake.pending("lookupShareCode").resolve();
      if (c.match) {
        EXPECT_EQ(fake.last("sendFriendRequest").args, QStringList{c.match->id});
        if (c.requestError) fake.pending("sendFriendRequest").reject(*c.requestError);
        else fake.pending("sendFriendRequest").resolve();
      }
      EXPECT_TRUE(enabled("Add")) << "idle again";
      EXPECT_TRUE(field("Share code")->hasFocus()) << "the field has the keyboard back";
    }
    // After a success the field is cleared. A second Add on the empty field must not replace
    // "Request sent to Ann." with the empty-field error.
    if (!c.error) tap("Add");  // the second click of a double click
    EXPECT_EQ(overlay->shownMessage(), c.line);
    EXPECT_EQ(overlay->errorMessage().has_value(), c.error);
    // The text is empty only after a success. In the failing cases the typed text is kept, spaces
    // included.
    EXPECT_EQ(overlay->addFriendText()->text().isEmpty(), !c.textKept || QString::fromUtf8(c.typed).isEmpty());
    delete overlay;
    // Publishing no profile resets the service, so the next signedIn() publishes a profile again.
    fake.setMe(std::nullopt);
  }
}

// Add on an empty field sets an error. Tapping the pill while online asks for invisible, and its
// success line clears the error. A later error is shown over the info line but leaves
// infoMessage() set.
TEST_F(FriendsOverlay, ErrorHidesTheInfoAndInfoClearsTheError) {
  signedIn();
  tap("Add");
  EXPECT_EQ(overlay->manager()->messageLine(), QStringLiteral("Paste a friend's share code."));
  tap("Online");
  fake.pending("setPresence").resolve();
  EXPECT_EQ(overlay->manager()->messageLine(), QStringLiteral("You're invisible. Friends won't see you."));
  EXPECT_EQ(overlay->errorMessage(), std::nullopt);
  tap("Add");
  EXPECT_EQ(overlay->manager()->messageLine(), QStringLiteral("Paste a friend's share code."));
  EXPECT_EQ(overlay->infoMessage(), QStringLiteral("You're invisible. Friends won't see you.")) << "kept, not shown";
}

// ---- the name and status editors

TEST_F(FriendsOverlay, NameEditing) {
  struct Case {
    const char* what;
    QString typed;
    std::optional<QString> sent;
    std::optional<QString> rejection;
    QString line;
    bool editingAfter;
  } cases[] = {
      {"trimmed and sent", "  Nova  ", "Nova", {}, "Display name updated.", false},
      {"unchanged", " Me ", {}, {}, "", false},
      {"blank", "   ", {}, {}, "Display name can't be empty.", true},
      {"refused", "Nova", "Nova", "row level security", "Couldn't save name: row level security", true},
      // 24 user-perceived characters in the field; 24 UTF-16 units sent, no pair split.
      {"long", QString(30, QLatin1Char('n')), QString(24, QLatin1Char('n')), {}, "Display name updated.", false},
      {"pairs", QStringLiteral("a") + QString::fromUtf8("\U0001F44D\U0001F3FD").repeated(30),
       QStringLiteral("a") + QString::fromUtf8("\U0001F44D\U0001F3FD").repeated(5), {}, "Display name updated.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The service's counts add up across cases, so "nothing sent" is checked against the count
    // taken before this case.
    const qsizetype before = fake.count("updateDisplayName");
    signedIn(profile("Me"));
    AvatarPickerCard* card = overlay->manager()->avatarCard();
    tap("Edit display name");
    ASSERT_TRUE(card->editing());
    EXPECT_TRUE(field("Display name")->hasFocus()) << "focused at once";
    type("Display name", c.typed);
    // The field's text never goes beyond kMaxNameGraphemes user-perceived characters, whatever is
    // typed. In "pairs", each repeated unit is two surrogate pairs, four UTF-16 units, counted as
    // one character. The sent text is cut to at most 24 UTF-16 units at a unit boundary: "a" plus
    // 5 units is 21, and a sixth unit would make 25.
    EXPECT_LE(swmui::graphemeCount(card->controller()->text()), swmui::kMaxNameGraphemes);
    enter("Display name");
    if (c.sent) {
      EXPECT_EQ(fake.last("updateDisplayName").args, QStringList{*c.sent});
      EXPECT_TRUE(card->saving());
      EXPECT_FALSE(enabled("Save"));
      EXPECT_FALSE(enabled("Cancel"));
      if (c.rejection) {
        fake.pending("updateDisplayName").reject(*c.rejection);
      } else {
        // The saved name is published before the call resolves, matching the order of the service.
        // Reopening the editor then shows the trimmed, cut name.
        fake.setMe(profile(*c.sent));  // the service publishes the saved name, then answers
        fake.pending("updateDisplayName").resolve();
      }
    } else {
      // A name that trims to the current one (" Me ") ends editing with no call and no line. A
      // blank name keeps the editor open with an error.
      EXPECT_EQ(fake.count("updateDisplayName"), before);
    }
    EXPECT_EQ(card->editing(), c.editingAfter);
    EXPECT_FALSE(card->saving());
    EXPECT_EQ(overlay->shownMessage(), c.line);
    if (c.rejection) {
      EXPECT_EQ(card->controller()->text(), c.typed) << "the typed text stays";
      EXPECT_TRUE(field("Display name")->hasFocus()) << "the field has the keyboard back";
    } else if (c.sent) {
      tap("Edit display name");
      EXPECT_EQ(card->controller()->text(), *c.sent) << "the editor reopens with the name as saved";
    }
    delete overlay;
    fake.setMe(std::nullopt);
  }
}

// A published name replaces the card's text only while the card is not being edited. Cancel then
// loads the newest name, "Mia", rather than the one shown when editing began.
TEST_F(FriendsOverlay, NameFollowsTheProfileOnlyWhileNotEditing) {
  signedIn(profile("Me"));
  AvatarPickerCard* card = overlay->manager()->avatarCard();
  fake.setMe(profile("Maya"));
  EXPECT_EQ(card->controller()->text(), QStringLiteral("Maya"));
  tap("Edit display name");
  type("Display name", "Mo");
  fake.setMe(profile("Mia"));
  EXPECT_EQ(card->controller()->text(), QStringLiteral("Mo")) << "typing is kept";
  tap("Cancel");
  EXPECT_FALSE(card->editing());
  EXPECT_EQ(card->controller()->text(), QStringLiteral("Mia"));
}

// Texts are compared after trimming, so "  Bio 101" against "Bio 101 " sends nothing. A text of
// spaces only, and the cross, both send "" and read "Status cleared.". A 90-character text is cut
// to 80.
TEST_F(FriendsOverlay, StatusEditing) {
  enum class How { enter, clearButton };
  struct Case {
    const char* what;
    QString before;
    How how;
    QString typed;
    std::optional<QString> sent;
    std::optional<QString> rejection;
    QString line;
  } cases[] = {
      {"new text", "", How::enter, " Bio 101 ", "Bio 101", {}, "Status updated."},
      {"unchanged after trimming", "Bio 101 ", How::enter, "  Bio 101", {}, {}, ""},
      {"spaces only", "Bio 101", How::enter, "   ", "", {}, "Status cleared."},
      {"the cross", "Bio 101", How::clearButton, "", "", {}, "Status cleared."},
      {"refused", "", How::enter, "Chem", "Chem", "timeout", "Couldn't save status: timeout"},
      {"long", "", How::enter, QString(90, QLatin1Char('s')), QString(80, QLatin1Char('s')), {}, "Status updated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MyProfile p = profile();
    p.statusText = c.before;
    const qsizetype before = fake.count("updateStatusText");
    signedIn(p);
    StatusTextCard* card = overlay->manager()->statusCard();
    // The cross exists only when the profile has a status text, and the edit button then reads
    // "Edit" rather than "Add status".
    EXPECT_EQ(bool(find("Clear")), p.hasStatusText()) << "the cross only with a status text";
    if (c.how == How::clearButton) {
      tap("Clear");
    } else {
      tap(p.hasStatusText() ? "Edit" : "Add status");
      ASSERT_TRUE(card->editing());
      type("Status text", c.typed);
      enter("Status text");
    }
    if (c.sent) {
      EXPECT_EQ(fake.last("updateStatusText").args, QStringList{*c.sent});
      EXPECT_TRUE(card->saving());
      if (c.rejection) fake.pending("updateStatusText").reject(*c.rejection);
      else fake.pending("updateStatusText").resolve();
    } else {
      EXPECT_EQ(fake.count("updateStatusText"), before);
    }
    // The editor stays open only after a refusal. Success, or no change, closes it.
    EXPECT_EQ(card->editing(), bool(c.rejection));
    EXPECT_EQ(overlay->shownMessage(), c.line);
    delete overlay;
    fake.setMe(std::nullopt);
  }
}

// ---- presence, privacy, copy, avatar

TEST_F(FriendsOverlay, PresenceAndPrivacySwitchOneRequestAtATime) {
  struct Case {
    const char* what;
    PresenceMode presence;
    bool statsPrivate;
    bool fail;
    QString presenceSent, presenceLine, privacySent, privacyLine;
  } cases[] = {
      {"online to invisible, visible to private", PresenceMode::online, false, false, "invisible",
       "You're invisible. Friends won't see you.", "true", "Your stats are now private."},
      {"invisible to online, private to visible", PresenceMode::invisible, true, false, "online",
       "You're visible to friends now.", "false", "Your stats are visible to friends."},
      {"both refused", PresenceMode::online, false, true, "invisible", "Couldn't update status: denied", "true",
       "Couldn't update stats privacy: denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MyProfile p = profile();
    p.presence = c.presence;
    p.statsPrivate = c.statsPrivate;
    const qsizetype presenceCalls = fake.count("setPresence"), privacyCalls = fake.count("setStatsPrivate");
    signedIn(p);
    // The pill's label follows the current presence, and tapping it asks for the other one.
    const QString word = c.presence == PresenceMode::online ? "Online" : "Invisible";
    tap(word);
    // The second tap arrives while the first request runs and makes no call. The same holds for
    // the privacy toggle below.
    tap(word);  // busy: ignored
    EXPECT_EQ(fake.count("setPresence"), presenceCalls + 1);
    EXPECT_EQ(fake.last("setPresence").args, QStringList{c.presenceSent});
    if (c.fail) fake.pending("setPresence").reject("denied");
    else fake.pending("setPresence").resolve();
    EXPECT_EQ(overlay->shownMessage(), c.presenceLine);
    // The service answers without publishing a new profile, so the pill keeps its old label even
    // on success.
    EXPECT_TRUE(find(word)) << "the pill shows the published presence, not the asked one";

    QBToggle* toggle = overlay->manager()->privacyCard()->toggle();
    tap("Keep stats private");
    tap("Keep stats private");
    EXPECT_EQ(fake.count("setStatsPrivate"), privacyCalls + 1);
    EXPECT_EQ(fake.last("setStatsPrivate").args, QStringList{c.privacySent});
    if (c.fail) fake.pending("setStatsPrivate").reject("denied");
    else fake.pending("setStatsPrivate").resolve();
    EXPECT_EQ(overlay->shownMessage(), c.privacyLine);
    // The toggle keeps the published value after success as well as failure, because no changed
    // profile is published.
    EXPECT_EQ(toggle->value(), c.statsPrivate) << "until the service publishes the change";
    delete overlay;
    fake.setMe(std::nullopt);
  }
}

// The first copy is at 0 ms and the second at 1500 ms, which restarts the two seconds. At 3400 ms
// the button still reads "Copied!". At 3500 ms, 2000 ms after the second copy, it reads "Copy"
// again.
TEST_F(FriendsOverlay, CopyShowsCopiedForTwoSecondsAfterTheLastCopy) {
  MyProfile p = profile();
  signedIn(p);
  ShareCodeCard* card = overlay->manager()->shareCard();
  QGuiApplication::clipboard()->setText("something else");
  tap("Copy");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("quorbi-abc123"));
  EXPECT_TRUE(find("Copied!"));
  stage.time.clock.advance(1500);
  tap("Copied!");  // again: the two seconds start over
  stage.time.clock.advance(1900);
  EXPECT_TRUE(card->copied());
  stage.time.clock.advance(100);
  EXPECT_FALSE(card->copied());
  EXPECT_TRUE(find("Copy"));

  // With the share code cleared and republished, a copy replaces the clipboard with an empty text.
  p.shareCode.clear();
  fake.setMe(p);
  tap("Copy");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString()) << "an empty code copies an empty text";
}

TEST_F(FriendsOverlay, AvatarPickerAnswers) {
  struct Case {
    const char* what;
    std::optional<int> current;
    QString choice;  // the control clicked in the picker
    std::optional<QString> sent;
    std::optional<QString> rejection;
    QString line;
  } cases[] = {
      {"a picture", std::nullopt, "Avatar 7", "7", {}, "Avatar updated."},
      {"the same again", 7, "Avatar 7", "7", {}, "Avatar updated."},
      {"clear", 7, "Clear", "none", {}, "Avatar cleared."},
      {"cancel", 7, "Cancel", {}, {}, ""},
      {"close", std::nullopt, "Close", {}, {}, ""},
      {"refused", std::nullopt, "Avatar 3", "3", "too large", "Couldn't save avatar: too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MyProfile p = profile();
    p.avatarId = c.current;
    const qsizetype before = fake.count("updateAvatarId");
    signedIn(p);
    tap("Change avatar");
    ASSERT_TRUE(find("Pick one"));
    // "Clear" is offered only when the profile has an avatar.
    EXPECT_EQ(bool(find("Clear")), c.current.has_value()) << "Clear only with an avatar";
    tap(c.choice);
    EXPECT_FALSE(find("Pick one")) << "the picker closes with its answer";
    // Picking the current avatar again still sends it. "Clear" sends "none". Cancel and Close send
    // nothing and show no line.
    if (c.sent) {
      EXPECT_EQ(fake.last("updateAvatarId").args, QStringList{*c.sent});
      if (c.rejection) fake.pending("updateAvatarId").reject(*c.rejection);
      else fake.pending("updateAvatarId").resolve();
    } else {
      EXPECT_EQ(fake.count("updateAvatarId"), before);
    }
    EXPECT_EQ(overlay->shownMessage(), c.line);
    delete overlay;
    fake.setMe(std::nullopt);
    // Lets queued events run before the next case opens a new overlay.
    QApplication::processEvents();
  }
}

// ---- answers after the overlay closed

// Each request is started, the overlay is destroyed, then the answer comes: nothing may touch
// the destroyed views (the sanitizer build catches any use).
TEST_F(FriendsOverlay, AnswersAfterClosingTouchNothing) {
  struct Case {
    const char* op;
    // start takes the fixture so that these capture-free lambdas can use its helpers and its
    // service.
    std::function<void(FriendsOverlay&)> start;
    bool resolve;
  } cases[] = {
      {"requestSignInCode", [](FriendsOverlay& t) { t.type("Email", "a@b"); t.tap("Send sign-in code"); }, true},
      {"verifyOtp",
       [](FriendsOverlay& t) {
         t.type("Email", "a@b");
         t.tap("Send sign-in code");
         t.fake.pending("requestSignInCode").resolve();
         // Six characters pass the code check, so verifyOtp is really left pending.
         t.type("Code", "123456");
         t.tap("Verify");
       },
       false},
      {"signOut", [](FriendsOverlay& t) { t.fake.setMe(profile()); t.tap("Sign out"); }, true},
      {"updateDisplayName",
       [](FriendsOverlay& t) {
         t.fake.setMe(profile());
         t.tap("Edit display name");
         t.type("Display name", "New");
         t.tap("Save");
       },
       true},
      {"setPresence", [](FriendsOverlay& t) { t.fake.setMe(profile()); t.tap("Online"); }, false},
      {"setStatsPrivate", [](FriendsOverlay& t) { t.fake.setMe(profile()); t.tap("Keep stats private"); }, true},
      {"updateStatusText",
       [](FriendsOverlay& t) {
         t.fake.setMe(profile());
         t.tap("Add status");
         t.type("Status text", "x");
         t.tap("Save");
       },
       false},
      {"lookupShareCode", [](FriendsOverlay& t) { t.fake.setMe(profile()); t.type("Share code", "q"); t.tap("Add"); }, true},
      {"updateAvatarId",
       [](FriendsOverlay& t) {
         t.fake.setMe(profile());
         t.tap("Change avatar");
         t.tap("Avatar 2");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    open();
    c.start(*this);
    // Without this check, a start that made no call would let the case pass without testing a late
    // answer.
    ASSERT_TRUE(fake.hasPending(c.op));
    delete overlay;
    if (c.resolve) {
      // A lookup normally follows a match with sendFriendRequest, so it is answered with a match
      // to show that the closed overlay takes no next step.
      if (QString(c.op) == "lookupShareCode") fake.pending(c.op).resolve(ShareCodeMatch{"Ann", "u2"});
      else fake.pending(c.op).resolve();
    } else {
      fake.pending(c.op).reject("late");
    }
    fake.setMe(std::nullopt);  // the listener went with the overlay
    // Publishing a profile and then none again checks that the destroyed overlay no longer listens
    // for profile changes.
    fake.setMe(profile("Other"));
    fake.setMe(std::nullopt);
    EXPECT_FALSE(fake.hasPending("sendFriendRequest")) << "no step after a closed lookup";
    QApplication::processEvents();
  }
}

}  // namespace
