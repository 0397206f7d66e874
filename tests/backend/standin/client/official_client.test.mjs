// The hosted service's official JavaScript client against the running stand-in, used the way
// an app developer uses it: sign-in by mailed code, table reads and writes, functions, and
// realtime row changes. Needs QB_BACKEND_URL, QB_BACKEND_KEY and QB_BACKEND_OUTBOX (set by
// scripts/run-tests).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createClient } from '@supabase/supabase-js';

const url = process.env.QB_BACKEND_URL;
const key = process.env.QB_BACKEND_KEY;
const outbox = process.env.QB_BACKEND_OUTBOX;
assert.ok(url && key && outbox, 'run through scripts/run-tests: QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set');

const clients = [];
function client(options = {}) {
  const sb = createClient(url, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    ...options,
  });
  clients.push(sb);
  return sb;
}

const freshEmail = (label) => `${label}-${randomUUID().slice(0, 12)}@example.org`;

function lastCode(email) {
  let code;
  for (const line of readFileSync(outbox, 'utf8').split('\n')) {
    if (!line) continue;
    const mail = JSON.parse(line);
    if (mail.to === email) code = mail.code;
  }
  return code;
}

async function signIn(label, options) {
  const sb = client(options);
  const email = freshEmail(label);
  const sent = await sb.auth.signInWithOtp({ email });
  assert.equal(sent.error, null);
  const { data, error } = await sb.auth.verifyOtp({ email, token: lastCode(email), type: 'email' });
  assert.equal(error, null);
  return { sb, email, id: data.user.id, session: data.session };
}

async function until(what, check, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = check();
    if (found) return found;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// A channel on one table's changes; resolves once subscribed.
async function listen(sb, table, filter) {
  const events = [];
  let status;
  const channel = sb
    .channel(`${table}-${randomUUID()}`)
    .on('postgres_changes', { event: '*', schema: 'public', table, ...(filter ? { filter } : {}) }, (p) => events.push(p))
    .subscribe((s, err) => {
      status = err ? `${s}: ${err.message}` : s;
    });
  await until(`${table} subscription`, () => status && status !== 'CLOSED');
  assert.equal(status, 'SUBSCRIBED');
  return { channel, events };
}

const sessionRow = (id, duration = 1500) => ({
  user_id: id, started_at: new Date().toISOString(), duration_seconds: duration, mode: 'study', status: 'active',
  allow_join_requests: true, guest_count: 0, updated_at: new Date().toISOString(),
});
const day = (id, date, seconds) => ({ user_id: id, date, seconds, study_blocks: 1 });

let ann, ben, cat;

before(async () => {
  [ann, ben, cat] = await Promise.all([signIn('js-ann'), signIn('js-ben'), signIn('js-cat')]);
  const [a, b] = [ann.id, ben.id].sort();
  const asked = await ann.sb.from('friendships').insert({ user_a: a, user_b: b, requested_by: ann.id });
  assert.equal(asked.error, null);
  const accepted = await ben.sb.from('friendships').update({ accepted_at: new Date().toISOString() })
    .match({ user_a: a, user_b: b }).select();
  assert.equal(accepted.error, null);
  assert.equal(accepted.data.length, 1);
});

after(async () => {
  for (const sb of clients) await sb.removeAllChannels();
});

describe('auth', () => {
  test('a mailed code signs in and gives a session', () => {
    assert.equal(ann.session.token_type, 'bearer');
    assert.ok(ann.session.access_token && ann.session.refresh_token);
    assert.ok(ann.session.expires_at > Date.now() / 1000);
    assert.equal(ann.session.user.email, ann.email);
  });

  test('getUser answers the signed-in user', async () => {
    const { data, error } = await ann.sb.auth.getUser();
    assert.equal(error, null);
    assert.equal(data.user.id, ann.id);
  });

  test('a wrong code is refused', async () => {
    const sb = client();
    const email = freshEmail('js-wrong');
    assert.equal((await sb.auth.signInWithOtp({ email })).error, null);
    const wrong = lastCode(email) === '000000' ? '111111' : '000000';
    const { data, error } = await sb.auth.verifyOtp({ email, token: wrong, type: 'email' });
    assert.equal(data.session, null);
    assert.equal(error.status, 403);
    assert.equal(error.code, 'otp_expired');
  });

  test('a second code within the interval is refused', async () => {
    const { error } = await ann.sb.auth.signInWithOtp({ email: ann.email });
    assert.equal(error.status, 429);
    assert.equal(error.code, 'over_email_send_rate_limit');
  });

  test('refreshSession rotates the refresh token, and the spent one is refused', async () => {
    const user = await signIn('js-refresh');
    const { data, error } = await user.sb.auth.refreshSession();
    assert.equal(error, null);
    assert.notEqual(data.session.refresh_token, user.session.refresh_token);
    const reused = await client().auth.refreshSession({ refresh_token: user.session.refresh_token });
    assert.equal(reused.error.code, 'refresh_token_already_used');
  });

  test('after signOut the old access token gets no user', async () => {
    const user = await signIn('js-signout');
    assert.equal((await user.sb.auth.signOut()).error, null);
    const { data, error } = await client().auth.getUser(user.session.access_token);
    assert.equal(data.user, null);
    // The client turns the server's 403 session_not_found into this error.
    assert.equal(error.name, 'AuthSessionMissingError');
  });
});

describe('tables', () => {
  // Five days around today (UTC): the server takes only dates near today from a user.
  const dates = [-2, -1, 0, 1, 2].map((d) => new Date(Date.now() + d * 86400000).toISOString().slice(0, 10));

  test('update returns the changed row', async () => {
    const { data, error } = await ann.sb.from('profiles').update({ display_name: 'Ann', status_text: null })
      .eq('id', ann.id).select('id, display_name');
    assert.equal(error, null);
    assert.deepEqual(data, [{ id: ann.id, display_name: 'Ann' }]);
  });

  test('single and maybeSingle', async () => {
    const one = await ben.sb.from('profiles').select('display_name').eq('id', ann.id).single();
    assert.equal(one.error, null);
    assert.deepEqual(one.data, { display_name: 'Ann' });
    const none = await cat.sb.from('profiles').select('id').eq('id', ann.id).maybeSingle();
    assert.equal(none.error, null);
    assert.equal(none.data, null, 'a stranger reads no row');
    const many = await ann.sb.from('profiles').select('id').single();
    assert.equal(many.error.code, 'PGRST116');
  });

  test('insert one row and get it back', async () => {
    const { data, error } = await ann.sb.from('sessions').insert(sessionRow(ann.id)).select().single();
    assert.equal(error, null);
    assert.equal(data.user_id, ann.id);
    assert.equal(data.duration_seconds, 1500);
  });

  test('a duplicate key is a conflict', async () => {
    const { error, status } = await ann.sb.from('sessions').insert(sessionRow(ann.id));
    assert.equal(status, 409);
    assert.equal(error.code, '23505');
  });

  test('insert several rows at once', async () => {
    const rows = dates.slice(0, 3).map((d, i) => day(ann.id, d, (i + 1) * 60));
    const { data, error } = await ann.sb.from('daily_focus').insert(rows).select('date, seconds');
    assert.equal(error, null);
    assert.deepEqual(data.map((r) => r.date), dates.slice(0, 3));
  });

  test('upsert several rows on a named conflict', async () => {
    const rows = dates.slice(2).map((d) => day(ann.id, d, 999));
    const { data, error } = await ann.sb.from('daily_focus').upsert(rows, { onConflict: 'user_id,date' })
      .select('date, seconds');
    assert.equal(error, null);
    assert.deepEqual(data.map((r) => [r.date, r.seconds]), dates.slice(2).map((d) => [d, 999]));
  });

  test('upsert that ignores duplicates keeps the stored row', async () => {
    const { error } = await ann.sb.from('daily_focus')
      .upsert([day(ann.id, dates[0], 1)], { onConflict: 'user_id,date', ignoreDuplicates: true });
    assert.equal(error, null);
    const { data } = await ann.sb.from('daily_focus').select('seconds').eq('user_id', ann.id).eq('date', dates[0]).single();
    assert.equal(data.seconds, 60);
  });

  test('an exact count comes with a page', async () => {
    const { data, count, error } = await ann.sb.from('daily_focus').select('date', { count: 'exact' })
      .eq('user_id', ann.id).order('date').range(1, 2);
    assert.equal(error, null);
    assert.equal(count, 5);
    assert.deepEqual(data.map((r) => r.date), dates.slice(1, 3));
  });

  test('an exact count alone, without rows', async () => {
    const { data, count, error } = await ben.sb.from('daily_focus').select('*', { count: 'exact', head: true })
      .eq('user_id', ann.id).gte('seconds', 100);
    assert.equal(error, null);
    assert.equal(count, 4);
    assert.equal(data, null);
  });

  test('order and limit', async () => {
    const { data, error } = await ann.sb.from('daily_focus').select('date')
      .eq('user_id', ann.id).order('seconds', { ascending: false }).order('date').limit(2);
    assert.equal(error, null);
    assert.deepEqual(data.map((r) => r.date), dates.slice(2, 4));
  });

  test('comparison filters', async () => {
    const q = () => ann.sb.from('daily_focus').select('date').eq('user_id', ann.id).order('date');
    const cases = [
      [q().gt('seconds', 60).lte('seconds', 120), [dates[1]]],
      [q().neq('seconds', 999), dates.slice(0, 2)],
      [q().in('date', [dates[0], dates[4]]), [dates[0], dates[4]]],
      [q().or(`seconds.eq.60,date.eq.${dates[3]}`), [dates[0], dates[3]]],
      [q().not('seconds', 'in', '(60,120)'), dates.slice(2)],
    ];
    for (const [query, want] of cases) {
      const { data, error } = await query;
      assert.equal(error, null);
      assert.deepEqual(data.map((r) => r.date), want);
    }
  });

  test('is, like and ilike on text', async () => {
    const q = () => ben.sb.from('profiles').select('id').eq('id', ann.id);
    for (const query of [q().is('status_text', null), q().like('display_name', 'A%'), q().ilike('display_name', 'a*')])
      assert.deepEqual((await query).data, [{ id: ann.id }]);
    assert.deepEqual((await q().like('display_name', 'a%')).data, []);
  });

  test('values with commas and parentheses stay values', async () => {
    const odd = 'one, (two) three';
    assert.equal((await ann.sb.from('profiles').update({ status_text: odd }).eq('id', ann.id)).error, null);
    const byIn = await ann.sb.from('profiles').select('status_text').in('status_text', [odd, 'x']);
    assert.deepEqual(byIn.data, [{ status_text: odd }]);
    const byEq = await ann.sb.from('profiles').select('id').eq('status_text', odd);
    assert.deepEqual(byEq.data, [{ id: ann.id }]);
  });

  test('aliases and casts in the select list', async () => {
    const { data, error } = await ann.sb.from('daily_focus').select('day:date, seconds::text, blocks:study_blocks::int8')
      .eq('user_id', ann.id).eq('date', dates[0]);
    assert.equal(error, null);
    assert.deepEqual(data, [{ day: dates[0], seconds: '60', blocks: 1 }]);
  });

  const code = `prof-${randomUUID().slice(0, 6)}`;

  test('contains on an array column', async () => {
    const published = await ann.sb.from('shared_profiles').insert({
      share_code: code, author_id: ann.id, name: 'Anatomy', study_minutes: 50, break_minutes: 10,
      allowed_terms: ['bones', 'a, "quoted" term'],
    }).select('author_display_name').single();
    assert.equal(published.error, null);
    assert.equal(published.data.author_display_name, 'Ann', 'the author name comes from the profile');
    const q = () => ann.sb.from('shared_profiles').select('share_code').eq('share_code', code);
    assert.deepEqual((await q().contains('allowed_terms', ['bones'])).data, [{ share_code: code }]);
    assert.deepEqual((await q().contains('allowed_terms', ['bones', 'skin'])).data, []);
  });

  test('a stranger can neither read nor change a row', async () => {
    assert.deepEqual((await cat.sb.from('sessions').select('user_id').eq('user_id', ann.id)).data, []);
    const changed = await cat.sb.from('sessions').update({ status: 'done' }).eq('user_id', ann.id).select();
    assert.deepEqual(changed.data, []);
  });

  test('an unknown column is an error', async () => {
    const { error, status } = await ann.sb.from('profiles').select('nope');
    assert.equal(status, 400);
    assert.equal(error.code, '42703');
  });

  test('delete returns the removed rows', async () => {
    const { data, error } = await ann.sb.from('shared_profiles').delete().eq('share_code', code).select('name');
    assert.equal(error, null);
    assert.deepEqual(data, [{ name: 'Anatomy' }]);
    assert.deepEqual((await ann.sb.from('shared_profiles').select('id').eq('share_code', code)).data, []);
  });
});

describe('functions', () => {
  let shareCode;
  before(async () => {
    shareCode = (await ann.sb.from('profiles').select('share_code').eq('id', ann.id).single()).data.share_code;
  });

  test('rpc with its arguments in the body', async () => {
    const { data, error } = await ben.sb.rpc('find_user_by_share_code', { code: ` ${shareCode.toUpperCase()} ` });
    assert.equal(error, null);
    assert.deepEqual(data, [{ id: ann.id, display_name: 'Ann' }]);
  });

  test('rpc read with get', async () => {
    const { data, error } = await ben.sb.rpc('find_user_by_share_code', { code: shareCode }, { get: true });
    assert.equal(error, null);
    assert.deepEqual(data, [{ id: ann.id, display_name: 'Ann' }]);
  });

  test('rpc signed out', async () => {
    const anon = client();
    const found = await anon.rpc('find_shared_profile_by_code', { code: 'prof-nothing' });
    assert.equal(found.error, null);
    assert.deepEqual(found.data, []);
    const refused = await anon.rpc('find_user_by_share_code', { code: shareCode });
    assert.notEqual(refused.error, null);
  });

  test('an unknown function', async () => {
    const { error, status } = await ann.sb.rpc('no_such_function', {});
    assert.equal(status, 404);
    assert.equal(error.code, 'PGRST202');
  });
});

describe('realtime', () => {
  const ofAnn = (events, type) => events.filter((e) => e.eventType === type && (e.new.user_id ?? e.old.user_id) === ann.id);

  test('a friend hears a session start, change and end; a stranger hears none of it', async () => {
    await ann.sb.from('sessions').delete().eq('user_id', ann.id);
    const friend = await listen(ben.sb, 'sessions');
    const stranger = await listen(cat.sb, 'sessions');
    assert.equal((await ann.sb.from('sessions').insert(sessionRow(ann.id))).error, null);
    const [started] = await until('the insert', () => ofAnn(friend.events, 'INSERT').length && ofAnn(friend.events, 'INSERT'));
    assert.equal(started.new.duration_seconds, 1500);
    assert.equal(started.schema, 'public');
    assert.equal(started.table, 'sessions');
    assert.ok(started.commit_timestamp);

    assert.equal((await ann.sb.from('sessions').update({ paused_at: new Date().toISOString() }).eq('user_id', ann.id)).error, null);
    const [paused] = await until('the update', () => ofAnn(friend.events, 'UPDATE').length && ofAnn(friend.events, 'UPDATE'));
    assert.ok(paused.new.paused_at);
    assert.deepEqual(paused.old, { user_id: ann.id });

    assert.equal((await ann.sb.from('sessions').delete().eq('user_id', ann.id)).error, null);
    const [ended] = await until('the delete', () => ofAnn(friend.events, 'DELETE').length && ofAnn(friend.events, 'DELETE'));
    assert.deepEqual(ended.old, { user_id: ann.id }, 'a deleted row goes out with its key only');
    assert.deepEqual(ended.new, {});

    // Cat's own change comes after Ann's three: once it is there, they were passed over.
    assert.equal((await cat.sb.from('sessions').insert(sessionRow(cat.id))).error, null);
    await until("cat's own insert", () => stranger.events.some((e) => e.new.user_id === cat.id));
    assert.deepEqual(stranger.events.filter((e) => (e.new.user_id ?? e.old.user_id) === ann.id), []);
  });

  test('a filtered subscription hears only its rows', async () => {
    const mine = await listen(ben.sb, 'profiles', `id=eq.${ben.id}`);
    assert.equal((await ann.sb.from('profiles').update({ status_text: 'ann' }).eq('id', ann.id)).error, null);
    assert.equal((await ben.sb.from('profiles').update({ status_text: 'ben' }).eq('id', ben.id)).error, null);
    await until("ben's update", () => mine.events.some((e) => e.new.status_text === 'ben'));
    assert.deepEqual(mine.events.map((e) => e.new.id), [ben.id]);
  });

  test('protocol 1.0.0 works as well', async () => {
    const old = await signIn('js-v1', { realtime: { vsn: '1.0.0' } });
    assert.equal(old.sb.realtime.vsn, '1.0.0');
    const own = await listen(old.sb, 'profiles');
    assert.equal((await old.sb.from('profiles').update({ status_text: 'v1' }).eq('id', old.id)).error, null);
    await until('the update over 1.0.0', () => own.events.some((e) => e.new.status_text === 'v1'));
  });

  test('leaving a channel', async () => {
    const { channel } = await listen(ann.sb, 'friendships');
    assert.equal(ann.sb.realtime.vsn, '2.0.0');
    assert.equal(await ann.sb.removeChannel(channel), 'ok');
  });
});
