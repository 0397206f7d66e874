#pragma once
// What the stand-in's database holds of a user's groups and daily focus, read as its owner, for
// the end-to-end tests that check the server and not only what a program shows.

#include <QString>

#include "../backend/standin/standin_fixture.h"

namespace standin {

struct Held {
  Standin db;
  // The first value of `sql` with the user's id as $1.
  QString text(const char* sql, const QString& user) {
    return QString::fromUtf8(db.sqlAsOwner(sql, {user.toUtf8()}).value_or("(failed)"));
  }
  // The status of the user's session row, "none" without one.
  QString session(const QString& user) {
    return text("select coalesce((select status from public.sessions where user_id = $1::uuid), 'none')", user);
  }
  // The hosts of the user's accepted invites and join requests, as a guest.
  QString acceptedHosts(const QString& guest) {
    return text("select coalesce(string_agg(host_id::text, ',' order by host_id), '') from public.session_invites "
                "where guest_id = $1::uuid and status = 'accepted'",
                guest);
  }
  // How many accepted invites and join requests the user holds as a host.
  QString acceptedGuests(const QString& host) {
    return text("select count(*) from public.session_invites where host_id = $1::uuid and status = 'accepted'", host);
  }
  // The guest count of the user's active session row, "none" without one.
  QString guestCount(const QString& host) {
    return text("select coalesce((select guest_count::text from public.sessions where user_id = $1::uuid "
                "and status = 'active'), 'none')",
                host);
  }
  // "seconds/blocks" summed over the user's rows of daily focus, "none" without one.
  QString dayCounts(const QString& user) {
    return text("select coalesce((select sum(seconds) || '/' || sum(study_blocks) from public.daily_focus "
                "where user_id = $1::uuid), 'none')",
                user);
  }
};

}  // namespace standin
