-- Study-with-me schema: profiles, friendships, shared sessions, invites, daily focus and
-- published focus profiles. Ids are the sign-in user ids of auth.users.

-- A user share code: eight characters of an alphabet without look-alikes (no l, o, 0, 1).
create or replace function public.generate_user_share_code()
returns text
language plpgsql
volatile
set search_path = ''
as $$
declare
  alphabet constant text := 'abcdefghijkmnpqrstuvwxyz23456789';
  bytes bytea := decode(replace(gen_random_uuid()::text, '-', ''), 'hex');
  code text := '';
  i int;
begin
  -- Bytes 6 and 8 of a version-4 uuid carry the version and variant bits: skip them.
  foreach i in array array[0, 1, 2, 3, 4, 5, 9, 10] loop
    code := code || substr(alphabet, (get_byte(bytes, i) % 32) + 1, 1);
  end loop;
  return code;
end;
$$;
revoke all on function public.generate_user_share_code() from public;

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  display_name text,
  share_code text not null unique,
  presence text not null default 'online' check (presence in ('online', 'invisible')),
  status_text text,
  avatar_id integer check (avatar_id between 1 and 50),
  last_seen timestamptz,
  stats_private boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table public.friendships (
  user_a uuid not null references public.profiles (id) on delete cascade,
  user_b uuid not null references public.profiles (id) on delete cascade,
  requested_by uuid not null,
  requested_at timestamptz not null default now(),
  accepted_at timestamptz,
  primary key (user_a, user_b),
  -- The pair is stored once, smaller id first (uuid order is the order of their texts).
  constraint friendships_ordered_pair check (user_a < user_b),
  constraint friendships_requester_in_pair check (requested_by in (user_a, user_b))
);
create index friendships_user_b_idx on public.friendships (user_b);

create table public.sessions (
  user_id uuid primary key references public.profiles (id) on delete cascade,
  started_at timestamptz not null,
  duration_seconds integer not null,
  mode text not null check (mode in ('study', 'break')),
  status text not null default 'active' check (status in ('active', 'done', 'cancelled')),
  profile_name text,
  paused_at timestamptz,
  allow_join_requests boolean not null default true,
  guest_count integer not null default 0,
  updated_at timestamptz not null default now()
);

create table public.session_invites (
  id uuid primary key default gen_random_uuid(),
  host_id uuid not null references public.profiles (id) on delete cascade,
  guest_id uuid not null references public.profiles (id) on delete cascade,
  status text not null default 'pending'
    check (status in ('pending', 'accepted', 'declined', 'cancelled', 'expired')),
  duration_seconds integer not null,
  mode text not null default 'study' check (mode in ('study', 'break')),
  profile_name text,
  is_request boolean not null default false,
  created_at timestamptz not null default now(),
  responded_at timestamptz,
  expires_at timestamptz not null default now() + interval '10 minutes',
  constraint session_invites_two_users check (host_id <> guest_id)
);
create index session_invites_host_idx on public.session_invites (host_id, created_at desc);
create index session_invites_guest_idx on public.session_invites (guest_id, created_at desc);

create table public.daily_focus (
  user_id uuid not null references public.profiles (id) on delete cascade,
  date date not null,
  seconds integer not null default 0,
  study_blocks integer not null default 0,
  breaks integer not null default 0,
  warnings integer not null default 0,
  recoveries integer not null default 0,
  updated_at timestamptz not null default now(),
  primary key (user_id, date)
);

create table public.shared_profiles (
  id uuid primary key default gen_random_uuid(),
  share_code text not null unique,
  author_id uuid not null references public.profiles (id) on delete cascade,
  author_display_name text,
  name text not null,
  study_minutes integer not null,
  break_minutes integer not null,
  allowed_terms text[] not null default '{}',
  created_at timestamptz not null default now()
);
create index shared_profiles_author_idx on public.shared_profiles (author_id);

-- The profile row is made by the backend when the sign-in user is created, with a unique
-- share code.
create or replace function public.handle_new_auth_user()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  code text;
begin
  loop
    code := public.generate_user_share_code();
    begin
      insert into public.profiles (id, share_code) values (new.id, code);
      exit;
    exception when unique_violation then
      -- A taken code: draw again (a taken id cannot happen, the user is new).
      if exists (select 1 from public.profiles where id = new.id) then
        exit;
      end if;
    end;
  end loop;
  return new;
end;
$$;
revoke all on function public.handle_new_auth_user() from public;

create trigger on_auth_user_created
  after insert on auth.users
  for each row execute function public.handle_new_auth_user();

-- Old rows carry every column in change events.
alter table public.profiles replica identity full;
alter table public.friendships replica identity full;
alter table public.sessions replica identity full;
alter table public.session_invites replica identity full;
