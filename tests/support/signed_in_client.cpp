/*
 * Builds backend clients on a session folder of their own: the constructor saves a session for u1
 * into a FileSessionStore in the temporary folder when asked, and each client() call makes a fresh
 * BackendClient from the options and initialises it from that store.
 */
#include "signed_in_client.h"

#include <gtest/gtest.h>

#include <QDateTime>

AuthSession hourLongSession(const QString& tag, const QString& userId) {
  AuthSession s;
  s.accessToken = "access-" + tag;
  s.refreshToken = "refresh-" + tag;
  s.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
  s.expiresIn = 3600;
  s.userId = userId;
  return s;
}

SignedInClient::SignedInClient(const QUrl& backend, bool signedIn) {
  auto store = std::make_shared<FileSessionStore>(dir.path());
  if (signedIn) store->save(hourLongSession("1", "u1"), [](auto) {});
  options.config.baseUrl = backend;
  options.store = std::move(store);
}

BackendClient* SignedInClient::client() const {
  auto* c = new BackendClient(options);
  bool initialised = false;
  c->initialize([&](auto r) { initialised = bool(r); });
  // This check relies on the initialize callback running before initialize returns, since no event
  // loop runs in between.
  EXPECT_TRUE(initialised) << "the stored sign-in was not taken";
  return c;
}
