-- Stand-in only: what the hosted service provides before any migration runs (the API roles,
-- the auth schema with its users table and auth.uid()), plus the stand-in's own auth tables.
-- Applied once to an empty database, before backend/supabase/migrations.

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  -- The role the stand-in's REST and RPC connection logs in as; it can only become the
  -- API roles.
  if not exists (select 1 from pg_roles where rolname = 'authenticator') then
    create role authenticator login noinherit;
  end if;
end;
$$;
grant anon, authenticated to authenticator;

grant usage on schema public to anon, authenticated, service_role;

create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role;

create table if not exists auth.users (
  id uuid primary key default gen_random_uuid(),
  email text not null unique,
  email_confirmed_at timestamptz,
  last_sign_in_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create or replace function auth.uid() returns uuid
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub')
  )::uuid;
$$;

create or replace function auth.role() returns text
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.role', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role')
  )::text;
$$;

create or replace function auth.jwt() returns jsonb
language sql stable
as $$
  select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb;
$$;

grant execute on function auth.uid(), auth.role(), auth.jwt() to anon, authenticated, service_role;

-- The stand-in's auth state: one pending code per address, refresh tokens by session.
-- Only hashes are kept.
create schema if not exists standin;
revoke all on schema standin from public;

create table if not exists standin.otp_codes (
  email text primary key,
  code_hash text not null,
  code_challenge text,
  code_challenge_method text,
  attempts integer not null default 0,
  expires_at timestamptz not null,
  created_at timestamptz not null default now()
);

create table if not exists standin.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null,
  user_id uuid not null references auth.users (id) on delete cascade,
  revoked boolean not null default false,
  created_at timestamptz not null default now()
);
create index if not exists refresh_tokens_session_idx on standin.refresh_tokens (session_id);

-- Later additions, for databases made before them. A spent code keeps its row (code_hash
-- null) so that the time of the last mail and the attempt count outlive it; revoked_at tells
-- a reuse inside the reuse window from a replayed token.
alter table standin.otp_codes alter column code_hash drop not null;
alter table standin.refresh_tokens add column if not exists revoked_at timestamptz;

-- Signed-in sessions; sign-out removes them, and an access token of a removed session no
-- longer gets its user.
create table if not exists standin.auth_sessions (
  id uuid primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now()
);
insert into standin.auth_sessions (id, user_id)
  select distinct session_id, user_id from standin.refresh_tokens where not revoked
  on conflict do nothing;

-- Migrations applied by scripts/lib/pg.sh.
create table if not exists standin.schema_migrations (
  name text primary key,
  applied_at timestamptz not null default now()
);

-- Row changes waiting to be sent over realtime (see realtime.sql).
create table if not exists standin.changes (
  id bigserial primary key,
  payload jsonb not null,
  created_at timestamptz not null default now()
);
