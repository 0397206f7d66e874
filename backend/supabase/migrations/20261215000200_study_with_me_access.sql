-- Row-level security: nobody reads or changes what is not theirs.

create schema if not exists app_private;
revoke all on schema app_private from public;
grant usage on schema app_private to anon, authenticated;

-- Helpers run as the owner so that policies can look at other tables without recursing
-- through their policies.
-- Accepted friends, or `other` has asked `me` for friendship (so the request shows a name).
create or replace function app_private.shows_profile_to(me uuid, other uuid)
returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.friendships f
    where f.user_a = least(me, other) and f.user_b = greatest(me, other)
      and (f.accepted_at is not null or f.requested_by = other));
$$;

create or replace function app_private.are_friends(me uuid, other uuid)
returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.friendships f
    where f.user_a = least(me, other) and f.user_b = greatest(me, other)
      and f.accepted_at is not null);
$$;

create or replace function app_private.is_invisible(who uuid)
returns boolean
language sql stable security definer set search_path = ''
as $$
  select coalesce((select p.presence = 'invisible' from public.profiles p where p.id = who), false);
$$;

create or replace function app_private.stats_private(who uuid)
returns boolean
language sql stable security definer set search_path = ''
as $$
  select coalesce((select p.stats_private from public.profiles p where p.id = who), true);
$$;

revoke all on all functions in schema app_private from public;
grant execute on all functions in schema app_private to anon, authenticated;

alter table public.profiles enable row level security;
alter table public.friendships enable row level security;
alter table public.sessions enable row level security;
alter table public.session_invites enable row level security;
alter table public.daily_focus enable row level security;
alter table public.shared_profiles enable row level security;

-- Table rights: only what the client needs, column by column where a row has columns the
-- client must not set.
revoke all on public.profiles, public.friendships, public.sessions, public.session_invites,
  public.daily_focus, public.shared_profiles from anon, authenticated;

grant select on public.profiles to authenticated;
grant update (display_name, presence, status_text, avatar_id, last_seen, stats_private, updated_at)
  on public.profiles to authenticated;

grant select, delete on public.friendships to authenticated;
grant insert (user_a, user_b, requested_by) on public.friendships to authenticated;
grant update (accepted_at) on public.friendships to authenticated;

grant select, insert, update, delete on public.sessions to authenticated;

grant select on public.session_invites to authenticated;
grant insert (host_id, guest_id, status, duration_seconds, mode, profile_name, is_request)
  on public.session_invites to authenticated;
grant update (status, responded_at) on public.session_invites to authenticated;

grant select, insert, update on public.daily_focus to authenticated;

grant select, delete on public.shared_profiles to authenticated;
grant insert (share_code, author_id, author_display_name, name, study_minutes, break_minutes,
  allowed_terms) on public.shared_profiles to authenticated;

-- profiles: one's own row, accepted friends' rows, and the row of a user who asks one for
-- friendship. The one who asks sees the other's row only once accepted.
create policy profiles_select on public.profiles for select to authenticated
  using (id = auth.uid() or app_private.shows_profile_to(auth.uid(), id));
create policy profiles_update on public.profiles for update to authenticated
  using (id = auth.uid()) with check (id = auth.uid());

-- An invisible user's last-seen time is not kept where friends could read it; it comes back
-- with the next write once the user is online again.
create or replace function app_private.profiles_hide_invisible()
returns trigger
language plpgsql set search_path = ''
as $$
begin
  if new.presence = 'invisible' then
    new.last_seen := null;
  elsif tg_op = 'UPDATE' and old.presence = 'invisible' and new.last_seen is null then
    new.last_seen := now();
  end if;
  return new;
end;
$$;
create trigger profiles_hide_invisible before insert or update on public.profiles
  for each row execute function app_private.profiles_hide_invisible();

-- friendships: the pair only; a request only from oneself, never pre-accepted; acceptance
-- only by the user who did not ask.
create policy friendships_select on public.friendships for select to authenticated
  using (auth.uid() in (user_a, user_b));
create policy friendships_insert on public.friendships for insert to authenticated
  with check (requested_by = auth.uid() and auth.uid() in (user_a, user_b)
              and accepted_at is null);
create policy friendships_accept on public.friendships for update to authenticated
  using (auth.uid() in (user_a, user_b) and requested_by <> auth.uid())
  with check (auth.uid() in (user_a, user_b) and requested_by <> auth.uid());
create policy friendships_delete on public.friendships for delete to authenticated
  using (auth.uid() in (user_a, user_b));

-- sessions: one's own row; accepted friends' rows unless the owner is invisible.
create policy sessions_select on public.sessions for select to authenticated
  using (user_id = auth.uid()
         or (app_private.are_friends(auth.uid(), user_id)
             and not app_private.is_invisible(user_id)));
create policy sessions_insert on public.sessions for insert to authenticated
  with check (user_id = auth.uid());
create policy sessions_update on public.sessions for update to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());
create policy sessions_delete on public.sessions for delete to authenticated
  using (user_id = auth.uid());

-- session_invites: the two users only; sent only between accepted friends, by the host for
-- an invite and by the guest for a join request, always pending.
create policy session_invites_select on public.session_invites for select to authenticated
  using (auth.uid() in (host_id, guest_id));
create policy session_invites_insert on public.session_invites for insert to authenticated
  with check (status = 'pending'
              and ((not is_request and host_id = auth.uid())
                   or (is_request and guest_id = auth.uid()))
              and app_private.are_friends(host_id, guest_id));
create policy session_invites_update on public.session_invites for update to authenticated
  using (auth.uid() in (host_id, guest_id))
  with check (auth.uid() in (host_id, guest_id));

-- Status changes: accepted or declined only by the addressed user (the guest of an invite,
-- the host of a join request), only while pending and before expires_at, and accepted only
-- while the two are still friends; cancelled by either user from pending or accepted;
-- nothing else.
create or replace function app_private.session_invites_guard()
returns trigger
language plpgsql set search_path = ''
as $$
declare
  addressee uuid := case when old.is_request then old.host_id else old.guest_id end;
begin
  if auth.uid() is null or new.status is not distinct from old.status then
    return new;
  end if;
  if new.status in ('accepted', 'declined') then
    if old.status <> 'pending' or auth.uid() <> addressee then
      raise exception 'only the invited user can answer a pending invite'
        using errcode = '42501';
    end if;
    if now() >= old.expires_at then
      raise exception 'the invite has expired' using errcode = '42501';
    end if;
    if new.status = 'accepted' and not app_private.are_friends(old.host_id, old.guest_id) then
      raise exception 'invites are only between friends' using errcode = '42501';
    end if;
  elsif new.status = 'cancelled' then
    if old.status not in ('pending', 'accepted') then
      raise exception 'only a pending or accepted invite can be cancelled'
        using errcode = '42501';
    end if;
  else
    raise exception 'invite status cannot change to %', new.status using errcode = '42501';
  end if;
  return new;
end;
$$;
create trigger session_invites_guard before update on public.session_invites
  for each row execute function app_private.session_invites_guard();

-- daily_focus: written by its owner only; read by accepted friends while the owner's
-- statistics are not private.
create policy daily_focus_select on public.daily_focus for select to authenticated
  using (user_id = auth.uid()
         or (app_private.are_friends(auth.uid(), user_id)
             and not app_private.stats_private(user_id)));
create policy daily_focus_insert on public.daily_focus for insert to authenticated
  with check (user_id = auth.uid());
create policy daily_focus_update on public.daily_focus for update to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());

-- shared_profiles: written and read directly by the author only; others find one by its code.
create policy shared_profiles_select on public.shared_profiles for select to authenticated
  using (author_id = auth.uid());
create policy shared_profiles_insert on public.shared_profiles for insert to authenticated
  with check (author_id = auth.uid());
create policy shared_profiles_delete on public.shared_profiles for delete to authenticated
  using (author_id = auth.uid());
