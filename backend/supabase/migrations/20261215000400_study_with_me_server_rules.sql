-- Rules a client cannot bend: a profile write that changes nothing is dropped, join requests
-- go only to sessions that take them, and the times and names the server vouches for are
-- set by the server.

-- While a user is invisible, profiles_hide_invisible clears the heartbeat's last_seen, so
-- the write changes nothing; without this trigger it would still reach friends as a change
-- and tell them the user is online. The name sorts after profiles_hide_invisible, so the
-- comparison sees the row that trigger left.
create trigger profiles_zz_skip_unchanged before update on public.profiles
  for each row execute function suppress_redundant_updates_trigger();

-- The host has an active session that takes join requests. An invisible host takes none, so
-- a refused request tells a friend nothing about a session they cannot see.
create or replace function app_private.takes_join_requests(host uuid)
returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.sessions s
    where s.user_id = host and s.status = 'active' and s.allow_join_requests)
    and not app_private.is_invisible(host);
$$;
revoke all on function app_private.takes_join_requests(uuid) from public;
grant execute on function app_private.takes_join_requests(uuid) to authenticated;

drop policy session_invites_insert on public.session_invites;
create policy session_invites_insert on public.session_invites for insert to authenticated
  with check (status = 'pending'
              and ((not is_request and host_id = auth.uid())
                   or (is_request and guest_id = auth.uid()
                       and app_private.takes_join_requests(host_id)))
              and app_private.are_friends(host_id, guest_id));

-- Times and names written through the API are the server's: the acceptance time of a
-- friendship is set once, when it is accepted; an invite's answer time follows its status;
-- a published profile carries the author's display name from the author's profile. The
-- owner and service roles (no auth.uid()) may still set them.
create or replace function app_private.friendships_stamp_acceptance()
returns trigger
language plpgsql set search_path = ''
as $$
begin
  if auth.uid() is not null then
    new.accepted_at := case when old.accepted_at is null and new.accepted_at is not null then now()
                            else old.accepted_at end;
  end if;
  return new;
end;
$$;
create trigger friendships_stamp_acceptance before update on public.friendships
  for each row execute function app_private.friendships_stamp_acceptance();

create or replace function app_private.session_invites_stamp_response()
returns trigger
language plpgsql set search_path = ''
as $$
begin
  if auth.uid() is not null then
    new.responded_at := case when new.status is distinct from old.status then now()
                             else old.responded_at end;
  end if;
  return new;
end;
$$;
create trigger session_invites_stamp_response before update on public.session_invites
  for each row execute function app_private.session_invites_stamp_response();

-- Runs with the caller's rights: the author reads their own profile; for anyone else's id
-- the insert policy refuses the row anyway.
create or replace function app_private.shared_profiles_author_name()
returns trigger
language plpgsql set search_path = ''
as $$
begin
  if auth.uid() is not null then
    new.author_display_name := (select p.display_name from public.profiles p where p.id = new.author_id);
  end if;
  return new;
end;
$$;
create trigger shared_profiles_author_name before insert or update on public.shared_profiles
  for each row execute function app_private.shared_profiles_author_name();

revoke all on function app_private.friendships_stamp_acceptance(),
  app_private.session_invites_stamp_response(), app_private.shared_profiles_author_name() from public;
