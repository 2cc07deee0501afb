// The access view: the requests of others to see the user's free/busy time
// (listed by the poll, one read by "IncomingRequests/<id>/Request", which
// marks it seen, and answered by ".../AccessResponse"), the user's own
// requests ("OutgoingRequests": asked, read again when contacts or history
// change, asked again, withdrawn), and the
// contacts the user shares with, whose access the user can withdraw.
var ZorbelRequests = (function () {
  'use strict';
  var SOURCE = 'requests';
  var el = Zorbel.el;
  var make = Zorbel.make;
  var opened = '';

  function $(id) { return document.getElementById(id); }

  function person(user) {
    if (!user) return '';
    var who = [user.FirstName, user.LastName].filter(function (p) { return p; }).join(' ');
    return who ? who + (user.Email ? ' <' + user.Email + '>' : '') : (user.Email || '');
  }
  function now() { return new Date().toUTCString(); }

  // ---- asking you

  function incomingLine(request) {
    var body = request.RequestBody || {};
    var words = (person(request.From) || 'Someone') + ' asks to ' + ZorbelStatus.levelWords(body.AccessLevel || 'FreeBusy');
    return body.Message ? words + ': "' + body.Message + '"' : words;
  }
  function showIncoming(requests) {
    var list = $('incomingList');
    Zorbel.clear(list);
    var ids = Object.keys(requests).sort();
    if (!ids.length) list.appendChild(make('li', { className: 'detail' }, 'Nobody asks you for access.'));
    ids.forEach(function (id) {
      var request = requests[id];
      list.appendChild(make('li', { className: request.UserViewed === 'True' ? '' : 'unread' }, incomingLine(request),
        make('span', { className: 'buttons' },
          make('button', { type: 'button', id: Zorbel.controlId('grant', id), onclick: function () {
            answer(this, id, 'FreeBusy', '');
          } }, 'Grant'),
          make('button', { type: 'button', id: Zorbel.controlId('decline', id), onclick: function () {
            answer(this, id, 'None', '');
          } }, 'Decline'),
          make('button', { type: 'button', id: Zorbel.controlId('open', id), onclick: function () { open(id); } },
               'Answer with a message'))));
    });
    if (opened && !requests[opened]) { opened = ''; $('incomingDetail').hidden = true; }
    Zorbel.tell(SOURCE, 'asking', ids.map(function (id) { return incomingLine(requests[id]); }).join(' | '));
  }

  // One request read on its own: the program then counts it as seen.
  function open(id) {
    Zorbel.request('GET', Zorbel.route('IncomingRequests', id, 'Request')).then(function (answer) {
      if (!answer.ok) { Zorbel.say($('incomingMessage'), SOURCE, 'That request is gone.'); return; }
      opened = id;
      var from = [answer.find('Request > From > FirstName'), answer.find('Request > From > LastName')]
        .filter(function (p) { return p; }).join(' ') || answer.find('Request > From > Email');
      var message = answer.find('Request > RequestBody > Message');
      $('incomingText').textContent = (from || 'Someone') + ' asks to see your free/busy time' +
        (message ? ': "' + message + '"' : '.');
      Zorbel.log(SOURCE, 'opened: ' + $('incomingText').textContent, 'DEBUG');
      $('incomingDetail').hidden = false;
      $('answerMessage').value = '';
      ZorbelNav.countRequests();
      $('answerLevel').focus();
    });
  }

  function answer(button, id, level, message) {
    var request = ZorbelPoll.items('IncomingRequests')[id] || {};
    var who = person(request.From) || 'them';
    return Zorbel.act(button, $('incomingMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('IncomingRequests', id, 'Request', 'AccessResponse'),
                         el('AccessResponse', el('AccessLevel', level), el('Message', message), el('Timestamp', now())));
    }, { what: 'answer the request', done: level === 'None' ? 'You declined the request of ' + who + '.' :
         'You let ' + who + ' see your free/busy time.', refused: { 500: 'the request is no longer there.' },
         then: function () { if (opened === id) { opened = ''; $('incomingDetail').hidden = true; } } });
  }

  // ---- asking others

  // Contacts chosen from the contacts view before the poll brought them (one
  // added a moment ago), as that view showed them; the poll's own replace them.
  var shown = {};
  function askable() {
    var contacts = {};
    var polled = ZorbelPoll.items('Contacts');
    Object.keys(shown).forEach(function (id) { if (!polled[id]) contacts[id] = shown[id]; else delete shown[id]; });
    Object.keys(polled).forEach(function (id) { contacts[id] = polled[id]; });
    return contacts;
  }

  function contactsForAsking() {
    var select = $('askContact');
    var chosen = select.value;
    var contacts = askable();
    Zorbel.clear(select);
    var ids = Object.keys(contacts).sort(function (a, b) {
      return ZorbelContacts.line(contacts[a]).localeCompare(ZorbelContacts.line(contacts[b]));
    });
    if (!ids.length) select.appendChild(make('option', { value: '', textContent: '(add a contact first)' }));
    ids.forEach(function (id) {
      select.appendChild(make('option', { value: id, textContent: ZorbelContacts.line(contacts[id]) }));
    });
    if (chosen && contacts[chosen]) select.value = chosen;
  }

  function ask(event) {
    event.preventDefault();
    var id = $('askContact').value;
    if (!id) { Zorbel.say($('askMessageLine'), SOURCE, 'Choose the contact to ask.'); return; }
    var who = ZorbelContacts.line(askable()[id] || {}) || 'the contact';
    var request = el('Request', el('ContactID', id),
                     el('RequestBody', el('AccessLevel', 'FreeBusy'), el('Message', $('askMessage').value.trim()),
                        el('Timestamp', '')));
    Zorbel.act($('askSend'), $('askMessageLine'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('OutgoingRequests'), request);
    }, { what: 'ask ' + who, done: 'You asked ' + who + ' for access.', refused: { 500: 'the contact is not known.' },
         then: function () { $('askMessage').value = ''; return showOutgoing(); } });
  }

  // askFor(contact id, its record as the contacts view shows it): the view
  // opened with the contact chosen, also one the poll has not brought yet.
  function askFor(id, record) {
    if (id && record && record.ContactID === id) shown[id] = record;
    ZorbelNav.show('requests', true);
    contactsForAsking();
    $('askContact').value = id;
    $('askMessage').focus();
    $('askSend').scrollIntoView({ block: 'nearest' });
  }

  function showOutgoing() {
    return Zorbel.request('GET', Zorbel.route('OutgoingRequests')).then(function (answer) {
      var list = $('outgoingList');
      Zorbel.clear(list);
      if (!answer.ok) { list.appendChild(make('li', {}, 'Your requests could not be read.')); return; }
      var requests = answer.doc().querySelectorAll('OutgoingRequests > Request');
      if (!requests.length) list.appendChild(make('li', { className: 'detail' }, 'You have asked nobody.'));
      var lines = [];
      Array.prototype.forEach.call(requests, function (node) {
        var id = text(node, ':scope > ContactID');
        var to = { FirstName: text(node, ':scope > To > FirstName'), LastName: text(node, ':scope > To > LastName'),
                   Email: text(node, ':scope > To > Email') };
        var state = ZorbelStatus.outgoingWords({ AccessResponse: { AccessLevel: text(node, ':scope > AccessResponse > AccessLevel') } });
        lines.push('To ' + (person(to) || id) + ': ' + state);
        list.appendChild(make('li', {}, 'To ' + (person(to) || id) + ': ' + state,
          make('span', { className: 'buttons' },
            make('button', { type: 'button', id: Zorbel.controlId('askAgain', id), onclick: function () {
              askAgain(this, id);
            } }, 'Ask again'),
            make('button', { type: 'button', id: Zorbel.controlId('withdraw', id), onclick: function () {
              withdraw(this, id, person(to) || id);
            } }, 'Withdraw'))));
      });
      Zorbel.tell(SOURCE, 'asked', lines.join(' | '));
    });
  }
  function text(node, selector) {
    var found = node.querySelector(selector);
    return found ? found.textContent : '';
  }

  // The stored request sent again, as a new one.
  function askAgain(button, id) {
    Zorbel.act(button, $('requestsMessage'), SOURCE, function () {
      return Zorbel.request('GET', Zorbel.route('OutgoingRequests', id, 'Request')).then(function (stored) {
        if (!stored.ok) return stored;
        var request = el('Request', el('ContactID', id),
                         el('RequestBody', el('AccessLevel', stored.find('Request > RequestBody > AccessLevel') || 'FreeBusy'),
                            el('Message', stored.find('Request > RequestBody > Message')), el('Timestamp', '')));
        return Zorbel.post(Zorbel.route('OutgoingRequests', id, 'Request'), request);
      });
    }, { what: 'ask again', done: 'You asked again.', then: showOutgoing });
  }

  function withdraw(button, id, who) {
    Zorbel.act(button, $('requestsMessage'), SOURCE, function () {
      return Zorbel.request('DELETE', Zorbel.route('OutgoingRequests', id, 'Request'));
    }, { what: 'withdraw the request', done: 'You withdrew your request to ' + who + '.', then: showOutgoing });
  }

  // ---- sharing

  function showSharing(contacts) {
    var list = $('sharingList');
    Zorbel.clear(list);
    var ids = Object.keys(contacts).filter(function (id) { return ZorbelStatus.sharedWithContact(contacts[id].Status); });
    if (!ids.length) list.appendChild(make('li', { className: 'detail' }, 'You share your free/busy time with nobody.'));
    ids.forEach(function (id) {
      var who = ZorbelContacts.line(contacts[id]);
      list.appendChild(make('li', {}, who, make('span', { className: 'buttons' },
        make('button', { type: 'button', id: Zorbel.controlId('unshare', id), onclick: function () {
          var button = this;
          Zorbel.act(button, $('requestsMessage'), SOURCE, function () {
            return Zorbel.post(Zorbel.route('ZorbelStatus', id, 'StatusEntry', 'LocalAccess'), el('LocalAccess', 'None'));
          }, { what: 'withdraw the access', done: who + ' no longer sees your free/busy time.' });
        } }, 'Withdraw access'))));
    });
    Zorbel.tell(SOURCE, 'sharing', ids.map(function (id) { return ZorbelContacts.line(contacts[id]); }).join(' | '));
  }

  $('askAccess').addEventListener('submit', ask);
  $('answerSend').addEventListener('click', function () {
    if (opened) answer(this, opened, $('answerLevel').value, $('answerMessage').value.trim());
  });
  ZorbelPoll.watch('IncomingRequests', showIncoming);
  ZorbelPoll.watch('Contacts', function (contacts) {
    contactsForAsking();
    showSharing(contacts);
    if (ZorbelNav.shown() === 'requests') return showOutgoing();
  });
  // An answer to the user's request comes with a history entry.
  ZorbelPoll.watch('History', function () { if (ZorbelNav.shown() === 'requests') return showOutgoing(); });
  ZorbelNav.onOpen('requests', function () { contactsForAsking(); showOutgoing(); });

  return { askFor: askFor };
})();
