// The one change poll of the main page ("JSONPing"): it asks for the tables
// the views watch, keeps each table's records by key, and hands each view
// its table's changes; the account's state and the add-in's go to whoever
// asked for them. A view's handler may answer a promise of its showing the
// changes: whoever asked for a look (an action, for its own changes) is told
// once every view has shown what the look brought. A refused session goes back to the sign-in page; a poll
// that fails (no answer in time, a refusal) says in the head that the lists
// may be out of date, and the poll goes on; the next answer clears it.
var ZorbelPoll = (function () {
  'use strict';
  // Per table as the request names it: the record's tag, its key, the name
  // the answer gives the table, and the optional filter element.
  var KEYS = {
    Contacts: { tag: 'Contact', key: 'ContactID', answered: 'Contacts' },
    IncomingRequests: { tag: 'Request', key: 'ContactID', answered: 'IncomingRequests' },
    Spaces: { tag: 'Space', key: 'Guid', answered: 'Spaces' },
    History: { tag: 'Message', key: 'EntryID', answered: 'History' },
    Groups: { tag: 'Group', key: 'GroupID', answered: 'GroupInfo' }
  };
  var watchers = {};
  var records = {};
  var totals = {};
  var seen = {};
  var stateWatchers = [];
  var mark = '0';
  var timer = null;
  var running = false;
  var again = false;
  var last = { state: '', wexmar: '' };
  var failed = 0;
  // Who waits for the next look to be shown: a look already on its way may
  // have been sent before what they wait for had happened.
  var waiting = [];

  // watch(table, handler): handler(records by key, changed keys) after every
  // answer that lists the table; it may answer a promise of their showing.
  function watch(table, handler) {
    (watchers[table] = watchers[table] || []).push(handler);
    records[table] = records[table] || {};
  }
  function onState(handler) { stateWatchers.push(handler); }
  function items(table) { return records[table] || {}; }
  function total(table) { return totals[table]; }
  function state() { return last; }

  // apply(result): the table's changes handed to its views; what their
  // handlers answered.
  function apply(result) {
    var table = Object.keys(KEYS).filter(function (name) { return KEYS[name].answered === result.Table; })[0];
    if (!table || !watchers[table]) return [];
    var shape = KEYS[table];
    var changed = [];
    (result.ChangeList || []).forEach(function (entry) {
      var change = entry.Change || {};
      if (change.Delete) {
        delete records[table][change.Delete.ID];
        changed.push(change.Delete.ID);
      } else if (change[shape.tag]) {
        var record = change[shape.tag];
        // The groups' list ends with its two totals, which are no groups.
        if (table === 'Groups' && record.GroupID === '-1') {
          totals[record.Name] = record.NumContacts;
          return;
        }
        records[table][record[shape.key]] = record;
        changed.push(record[shape.key]);
      }
    });
    totals[table] = result.Total;
    // A table never changed is listed on every answer: its views look once.
    if (!changed.length && seen[table]) return [];
    seen[table] = true;
    return watchers[table].map(function (handler) { return handler(records[table], changed); });
  }
  // shown(round, handed): those of the round told once the handlers' promises are kept.
  function shown(round, handed) {
    Promise.all(handed.map(function (p) { return Promise.resolve(p).catch(function () {}); })).then(function () {
      round.forEach(function (done) { done(); });
    });
  }

  function ping() {
    timer = null;
    if (Zorbel.sessionEnded()) { shown(waiting.splice(0), []); return; }
    if (running) { again = true; return; }
    running = true;
    var round = waiting.splice(0);
    var tables = Object.keys(watchers).map(function (name) { return Zorbel.elWith('Table', { Name: name }); });
    Zorbel.poll(Zorbel.route('JSONPing'), Zorbel.el('Ping', Zorbel.el('Timestamp', mark), Zorbel.el('Tables', tables)))
      .then(function (answer) {
        running = false;
        var handed = [];
        // Logged off or signed off meanwhile: the page is on its way out.
        if (Zorbel.sessionEnded()) { shown(round, handed); return; }
        if (answer.status === 404 || answer.status === 401) {
          // The account was refused or removed: the sign-in page says why,
          // from the last state seen, else from the step the page came from.
          Zorbel.endSession();
          shown(round, handed);
          var from = new URLSearchParams(window.location.search).get('from') || '';
          window.location.replace('signin.htm?ended=' + encodeURIComponent(last.state || from));
          return;
        }
        var pong = answer.ok ? answer.json() : null;
        if (pong) {
          (pong.PingResults || []).forEach(function (entry) { handed = handed.concat(apply(entry.PingResult || {})); });
          if (pong.Timestamp) mark = pong.Timestamp;
          last = { state: pong.State || '', wexmar: pong.Wexmar || '' };
          stateWatchers.forEach(function (handler) { handler(last.state, last.wexmar); });
        }
        var why = answer.ok ? 'Zorbel\'s answer could not be read.' :
          WHY[answer.status] || 'Zorbel could not tell what changed: ' + Zorbel.refusal(answer);
        trouble(pong ? '' : why + ' The lists may be out of date; Zorbel is asked again every few seconds.');
        shown(round, handed);
        schedule(Zorbel.ms(again || waiting.length ? 'PollSoon' : 'PollPeriod'));
        again = false;
      });
  }
  // What a failed poll tells, in the head; '' once an answer came again.
  var WHY = { 0: 'Zorbel does not answer: it may have ended.', 408: 'Zorbel does not answer in time.' };
  function trouble(text) {
    var line = document.getElementById('pollTrouble');
    if (text) ++failed;
    if (line.textContent === text) return;
    line.textContent = text;
    line.hidden = !text;
    if (text) Zorbel.log('index', 'poll: ' + text, 'WARN');
    else if (failed) Zorbel.log('index', 'poll: answered again after ' + failed + (failed === 1 ? ' failed poll.' : ' failed polls.'));
    if (!text) failed = 0;
  }
  function schedule(ms) {
    if (timer) clearTimeout(timer);
    timer = setTimeout(ping, ms);
  }

  // soon(): a look soon; the promise is kept once the views have shown it.
  function soon() {
    return new Promise(function (done) {
      waiting.push(done);
      schedule(Zorbel.ms('PollSoon'));
    });
  }

  function start() {
    Zorbel.onPoke(soon);
    ping();
  }

  return { watch: watch, onState: onState, items: items, total: total, state: state, start: start };
})();
