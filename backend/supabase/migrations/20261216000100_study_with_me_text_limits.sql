-- Bounds for the free texts users write, far above what the app lets anyone type (a display
-- name of 24 user-perceived characters, a status of 80, a profile name of 20) so that no
-- grapheme cluster is cut, yet no row carries megabytes. Rows already stored are kept as
-- they are ("not valid"); every new or changed row is checked.

alter table public.profiles
  add constraint profiles_display_name_length check (char_length(display_name) <= 256) not valid,
  add constraint profiles_status_text_length check (char_length(status_text) <= 512) not valid;

alter table public.sessions
  add constraint sessions_profile_name_length check (char_length(profile_name) <= 256) not valid;

alter table public.session_invites
  add constraint session_invites_profile_name_length check (char_length(profile_name) <= 256) not valid;

alter table public.shared_profiles
  add constraint shared_profiles_name_length check (char_length(name) <= 256) not valid,
  add constraint shared_profiles_author_display_name_length check (char_length(author_display_name) <= 256) not valid,
  add constraint shared_profiles_allowed_terms_size
    check (cardinality(allowed_terms) <= 2000 and octet_length(array_to_string(allowed_terms, '')) <= 200000) not valid;
