// The history view: what happened (access changes, requests and answers,
// answers to meeting proposals), newest first with the counts of read and
// unread entries ("History", read again when the poll sees it change); an
// entry marked read ("AckEntry") or deleted ("DelEntry"), all marked read
// ("AckAll"), all read ones deleted ("DelAll").
var ZorbelHistory = (function () {
  'use strict';
  var SOURCE = 'history';
  var SHOWN = 100;
  var el = Zorbel.el;
  var make = Zorbel.make;

  function $(id) { return document.getElementById(id); }

  // What the entry's body carries: the level granted, a message, a proposal.
  function details(body) {
    if (!body || typeof body !== 'object') return {};
    var granted = function (level) { return !!level && level !== 'None'; };
    var request = body.Request;
    if (request && request.RequestBody) return { message: request.RequestBody.Message };
    if (body.AccessResponse)
      return { granted: granted(body.AccessResponse.AccessLevel), message: body.AccessResponse.Message };
    if (body.LocalAccess) return { granted: granted(body.LocalAccess) };
    if (body.RemoteAccess) return { granted: granted(body.RemoteAccess) };
    if (body.Space) return { summary: body.Space.Summary };
    return {};
  }
  function line(entry) {
    var who = entry.FullName && entry.FullName.trim() ? entry.FullName.trim() + (entry.Email ? ' <' + entry.Email + '>' : '')
                                                      : entry.Email || '';
    return ZorbelStatus.historySentence(entry.Type, who, details(entry.Body));
  }

  function refresh() {
    var filters = el('Filters', el('EntryID', ''), el('Paging', '0-' + (SHOWN - 1)), el('JSON', 'False'));
    return Zorbel.post(Zorbel.route('History'), filters, el('JSON', 'True')).then(function (answer) {
      var found = answer.ok ? answer.json() : null;
      if (!found) { Zorbel.say($('historyMessage'), SOURCE, 'Could not read the history: ' + Zorbel.refusal(answer)); return; }
      show((found.Messages || []).map(function (item) { return item.Message; }), parseInt(found.ACK, 10) || 0,
           parseInt(found.unACK, 10) || 0);
    });
  }

  function show(entries, read, unread) {
    var list = $('historyList');
    Zorbel.clear(list);
    if (!entries.length) list.appendChild(make('li', { className: 'detail' }, 'Nothing has happened yet.'));
    var lines = [];
    entries.forEach(function (entry) {
      var id = entry.EntryID;
      var isRead = entry.Acknowledge === '1';
      var words = line(entry);
      lines.push((isRead ? '' : 'new: ') + words);
      list.appendChild(make('li', { className: isRead ? '' : 'unread' }, words,
        make('span', { className: 'detail' }, entry.Timestamp ? new Date(entry.Timestamp).toLocaleString() : ''),
        make('span', { className: 'buttons' },
          isRead ? null : make('button', { type: 'button', className: 'small', id: Zorbel.controlId('ack', id),
                                           onclick: function () { one(this, 'AckEntry', id, 'mark it read', 'Marked read.'); } },
                               'Mark read'),
          make('button', { type: 'button', className: 'small', id: Zorbel.controlId('del', id),
                           onclick: function () { one(this, 'DelEntry', id, 'delete it', 'Deleted.'); } }, 'Delete'))));
    });
    $('historyCounts').textContent = unread + ' new, ' + read + ' read.';
    Zorbel.tell(SOURCE, 'history', unread + ' new, ' + read + ' read' + (lines.length ? ': ' + lines.join(' | ') : ''));
  }

  function one(button, verb, id, what, done) {
    Zorbel.act(button, $('historyMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('History', verb), el('Filters', el('EntryID', id), el('Paging', ''), el('JSON', 'False')));
    }, { what: what, done: done, then: refresh });
  }

  $('historyAckAll').addEventListener('click', function () {
    Zorbel.act(this, $('historyMessage'), SOURCE, function () { return Zorbel.post(Zorbel.route('History', 'AckAll')); },
               { what: 'mark everything read', done: 'Everything is marked read.', then: refresh });
  });
  $('historyDelAll').addEventListener('click', function () {
    Zorbel.act(this, $('historyMessage'), SOURCE, function () { return Zorbel.post(Zorbel.route('History', 'DelAll')); },
               { what: 'delete the read entries', done: 'The read entries are deleted; new ones stay.', then: refresh });
  });
  ZorbelPoll.watch('History', function () { if (ZorbelNav.shown() === 'history') return refresh(); });
  ZorbelNav.onOpen('history', refresh);

  return {};
})();
