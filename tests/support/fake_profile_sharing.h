#pragma once
// A ProfileSharing whose answers the test gives, at once or later (each call's answer waits in
// a queue until the test releases it).

#include <QMap>
#include <deque>
#include <functional>

#include "core/home_model/profile_sharing.h"

class FakeProfileSharing : public ProfileSharing {
 public:
  bool isSignedIn = true;
  QString author = QStringLiteral("Ann");
  bool answerAtOnce = true;
  // What the service holds: code to the published profile.
  QMap<QString, SharedProfilePreview> published;
  std::optional<QString> refusePublish, refuseUnpublish;
  std::vector<QString> lookups;
  std::deque<std::function<void()>> waiting;  // answers not given yet, oldest first

  bool signedIn() const override { return isSignedIn; }
  QString authorName() const override { return author; }

  void publishProfile(const QString& a, const FocusProfile& profile,
                      std::function<void(std::expected<QString, QString>)> done) override {
    _answer([this, a, profile, done] {
      if (refusePublish) return done(std::unexpected(*refusePublish));
      const QString code = QStringLiteral("prof-%1").arg(published.size() + 1, 6, 10, QLatin1Char('a'));
      published.insert(code, {a, profile.name, profile.studyMinutes, profile.breakMinutes, profile.allowedTerms});
      done(code);
    });
  }
  void unpublishProfile(const QString& code, std::function<void(std::expected<void, QString>)> done) override {
    _answer([this, code, done] {
      if (refuseUnpublish) return done(std::unexpected(*refuseUnpublish));
      published.remove(code);
      done({});
    });
  }
  void lookupProfileByCode(const QString& code, std::function<void(std::optional<SharedProfilePreview>)> done) override {
    lookups.push_back(code);
    _answer([this, code, done] {
      if (published.contains(code)) done(published.value(code));
      else done(std::nullopt);
    });
  }

  // Gives the answer of the call made `index` places after the oldest one still waiting.
  void release(size_t index = 0) {
    auto answer = waiting.at(index);
    waiting.erase(waiting.begin() + qsizetype(index));
    answer();
  }

 private:
  void _answer(std::function<void()> answer) {
    if (answerAtOnce) answer();
    else waiting.push_back(std::move(answer));
  }
};
