#pragma once
// A backend client signed in from a session folder of its own, against a test's server.

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "core/backend/auth_session.h"
#include "core/backend/backend_client.h"

// A stored sign-in that stays valid for an hour: tokens "access-<tag>" and "refresh-<tag>".
AuthSession hourLongSession(const QString& tag, const QString& userId);

// The folder holds user "u1" signed in for an hour (tokens "access-1", "refresh-1"), or nobody;
// `options` point at `backend` and may be changed before client().
struct SignedInClient {
  QTemporaryDir dir;
  BackendClient::Options options;

  explicit SignedInClient(const QUrl& backend, bool signedIn = true);
  // A new client of `options`, initialised from the folder; the caller owns it.
  BackendClient* client() const;
};
