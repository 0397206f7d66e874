-- Look-ups by code and the realtime publication.

-- A user by the user share code; signed-in users only. Codes match ignoring case and the
-- white space around them.
create or replace function public.find_user_by_share_code(code text)
returns table (id uuid, display_name text)
language sql stable security definer set search_path = ''
as $$
  select p.id, p.display_name
  from public.profiles p
  where auth.uid() is not null and p.share_code = lower(btrim(code))
  limit 1;
$$;
revoke all on function public.find_user_by_share_code(text) from public, anon;
grant execute on function public.find_user_by_share_code(text) to authenticated;

-- A published focus profile by its code; no sign-in needed.
create or replace function public.find_shared_profile_by_code(code text)
returns table (id uuid, share_code text, author_id uuid, author_display_name text, name text,
               study_minutes integer, break_minutes integer, allowed_terms text[])
language sql stable security definer set search_path = ''
as $$
  select s.id, s.share_code, s.author_id, s.author_display_name, s.name, s.study_minutes,
         s.break_minutes, s.allowed_terms
  from public.shared_profiles s
  where s.share_code = lower(btrim(code))
  limit 1;
$$;
revoke all on function public.find_shared_profile_by_code(text) from public;
grant execute on function public.find_shared_profile_by_code(text) to anon, authenticated;

revoke all on function public.generate_user_share_code() from anon, authenticated;
revoke all on function public.handle_new_auth_user() from anon, authenticated;

-- The hosted service makes this publication; an empty database gets it here.
do $$
begin
  if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
end;
$$;
alter publication supabase_realtime
  add table public.profiles, public.friendships, public.sessions, public.session_invites;
