-- The app writes one daily_focus row per local day, for the day it is: a user holds a row
-- for each day they studied, not one for every date of the calendar. A date written through
-- the API lies within three days of the server's UTC date (a day either way for time zones,
-- the rest for clocks a little off); rows of other days are kept, and the owner and service
-- roles (no auth.uid()) may still write any date.
create or replace function app_private.daily_focus_near_today()
returns trigger
language plpgsql set search_path = ''
as $$
declare
  today date := (now() at time zone 'utc')::date;
begin
  if auth.uid() is not null
     and (tg_op = 'INSERT' or new.date is distinct from old.date)
     and (new.date < today - 3 or new.date > today + 3) then
    raise exception 'daily_focus date % is not within three days of today', new.date
      using errcode = '23514';
  end if;
  return new;
end;
$$;
create trigger daily_focus_near_today before insert or update on public.daily_focus
  for each row execute function app_private.daily_focus_near_today();
