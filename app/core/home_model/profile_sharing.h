#pragma once
// Publishing and importing focus profiles: what the screens need of the study-with-me service,
// and the import dialog's look-ups, of which only the answer to the latest one counts.

#include <QObject>
#include <QPointer>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

#include "core/config/focus_config.h"
#include "core/study_with_me/study_with_me_records.h"

class StudyWithMeService;

class ProfileSharing {
 public:
  virtual ~ProfileSharing() = default;
  // The service is ready and a user is signed in.
  virtual bool signedIn() const = 0;
  // The signed-in user's display name, "Friend" when there is none.
  virtual QString authorName() const = 0;
  virtual void publishProfile(const QString& author, const FocusProfile& profile,
                              std::function<void(std::expected<QString, QString>)> done) = 0;
  virtual void unpublishProfile(const QString& code, std::function<void(std::expected<void, QString>)> done) = 0;
  // None when nothing is found or the look-up fails.
  virtual void lookupProfileByCode(const QString& code,
                                   std::function<void(std::optional<SharedProfilePreview>)> done) = 0;
};

// The process's study-with-me service.
class ServiceProfileSharing : public ProfileSharing {
 public:
  explicit ServiceProfileSharing(StudyWithMeService& service) : _service(service) {}
  bool signedIn() const override;
  QString authorName() const override;
  void publishProfile(const QString& author, const FocusProfile& profile,
                      std::function<void(std::expected<QString, QString>)> done) override;
  void unpublishProfile(const QString& code, std::function<void(std::expected<void, QString>)> done) override;
  void lookupProfileByCode(const QString& code,
                           std::function<void(std::optional<SharedProfilePreview>)> done) override;

 private:
  StudyWithMeService& _service;
};

// The import dialog's state: the preview, the busy flag and the error line. Look-ups may
// overlap (Enter in the code field starts one while another runs); only the latest one's answer
// is shown.
class ProfileImportState {
 public:
  std::optional<SharedProfilePreview> preview;
  bool busy = false;
  std::optional<QString> error;

  // "Lookup" with the code field's text; `changed` runs after each change of the state. The state
  // must live as long as `context`; an answer that arrives after `context` is gone is dropped.
  void lookup(const QString& field, ProfileSharing& sharing, QObject* context, std::function<void()> changed);

 private:
  quint64 _latest = 0;
};
