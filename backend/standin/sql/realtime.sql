-- Stand-in only: feeds realtime from triggers. Every table of the publication
-- supabase_realtime records its row changes in standin.changes and notifies the server on
-- the channel standin_changes with the change's id. Applied after the migrations.

create or replace function standin.capture_change()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  change_id bigint;
begin
  insert into standin.changes (payload) values (jsonb_build_object(
    'type', tg_op,
    'schema', tg_table_schema,
    'table', tg_table_name,
    'record', case when tg_op = 'DELETE' then null else to_jsonb(new) end,
    'old_record', case when tg_op = 'INSERT' then null else to_jsonb(old) end,
    'commit_timestamp',
      to_char(clock_timestamp() at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')))
  returning id into change_id;
  perform pg_notify('standin_changes', change_id::text);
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
