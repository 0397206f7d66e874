#pragma once
// Where the six data files live. Initialised once per process before any file is touched.

#include <QString>

class StoragePaths {
 public:
  static void ensureInitialized();

  static QString settingsFile();
  static QString notesFile();
  static QString allTimeStatsFile();
  static QString dailyFocusFile();
  static QString runtimeStateFile();
  static QString widgetBoundsFile();
  // The main window's record of a phase end under way (never migrated).
  static QString phaseEndJournalFile();

  // Main window, at start: temporaries that interrupted writes left beside the data files go;
  // a complete one newer than its file takes the file's place.
  static void recoverStaleTemporaries();

  static QString baseFolder();

  // The organisation folder an earlier build kept its files under, below the roaming folder.
  static constexpr const char* kLegacyOrganisation = "com.quorbifocus";

  // Tests only: forget the base folder so the next ensureInitialized() runs again.
  static void resetForTests();

  // Copies `source` over `target` when the source exists and is strictly newer (or the target
  // is missing). Through a temporary file; keeps the source's modification time.
  static void copyIfNewer(const QString& source, const QString& target);

 private:
  static void _migrateLegacy();
  static QString _file(const char* name);
};
