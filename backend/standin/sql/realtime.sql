-- Stand-in only: feeds realtime from triggers. Every table of the publication
-- supabase_realtime records its row changes in standin.changes and notifies the server on
-- the channel standin_changes with the change itself, or with its id when it is too long for
-- a notification. Applied after the migrations.

create or replace function standin.capture_change()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  change_id bigint;
  change jsonb;
begin
  change := jsonb_build_object(
    'type', tg_op,
    'schema', tg_table_schema,
    'table', tg_table_name,
    'record', case when tg_op = 'DELETE' then null else to_jsonb(new) end,
    'old_record', case when tg_op = 'INSERT' then null else to_jsonb(old) end,
    'commit_timestamp',
      to_char(clock_timestamp() at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
  insert into standin.changes (payload) values (change) returning id into change_id;
  -- A notification holds at most 8000 bytes.
  if octet_length(change::text) < 7900 then
    perform pg_notify('standin_changes', change::text);
  else
    perform pg_notify('standin_changes', change_id::text);
  end if;
  return null;
end;
$$;
revoke all on function standin.capture_change() from public;

do $$
declare
  t record;
begin
  for t in select schemaname, tablename from pg_publication_tables
           where pubname = 'supabase_realtime' loop
    execute format('drop trigger if exists standin_realtime on %I.%I', t.schemaname, t.tablename);
    execute format('create trigger standin_realtime after insert or update or delete on %I.%I '
                   'for each row execute function standin.capture_change()',
                   t.schemaname, t.tablename);
  end loop;
end;
$$;

-- A session that ends (sign-out, or its user removed) is named on the channel
-- standin_sessions_ended, so that the server ends that session's realtime channels.
create or replace function standin.notify_session_ended()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  perform pg_notify('standin_sessions_ended', old.id::text);
  return null;
end;
$$;
revoke all on function standin.notify_session_ended() from public;
drop trigger if exists standin_session_ended on standin.auth_sessions;
create trigger standin_session_ended after delete on standin.auth_sessions
  for each row execute function standin.notify_session_ended();

-- Which items each of `callers` may read: `probe` gives the 1-based positions (an int[]) of
-- the items of $1 (a jsonb array: rows by their keys, or deleted rows themselves) that the
-- current role and claims see; the server builds it from catalogue names only. Each caller
-- ({"role", "sub", "claims"}) runs it under its own role and claims, so row-level security
-- decides. Gives (caller, item) positions. Called by the REST role inside a transaction that
-- ends at once, which restores the role and the claims.
create or replace function standin.readers(probe text, items jsonb, callers jsonb)
returns table (reader int, item int)
language plpgsql
as $$
declare
  caller jsonb;
  position int := 0;
  visible int[];
begin
  for caller in select value from jsonb_array_elements(callers) loop
    position := position + 1;
    perform set_config('role', caller ->> 'role', true),
            set_config('request.jwt.claims', caller ->> 'claims', true),
            set_config('request.jwt.claim.sub', coalesce(caller ->> 'sub', ''), true),
            set_config('request.jwt.claim.role', caller ->> 'role', true);
    execute probe into visible using items;
    if visible is not null then
      return query select position, unnest(visible);
    end if;
  end loop;
end;
$$;
revoke all on function standin.readers(text, jsonb, jsonb) from public;
grant usage on schema standin to authenticator;
grant execute on function standin.readers(text, jsonb, jsonb) to authenticator;
