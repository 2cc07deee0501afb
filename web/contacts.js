// The contacts view: the search of the user's contacts ("SearchContacts":
// name words, group, order, a page at a time), one contact's details
// ("Contacts/<id>", "BuddyStatus") with what the user can do with it:
// see its busy times ("CalendarEvents", drawn by busy.js; the user's own
// too), share or stop sharing ("LocalAccess"),
// ask for access, discover it again ("Discover"), open it in the mail client
// ("InitContact"), take it out of every group, choose its primary address
// ("SetPrimaryEmail"); and adding a contact by e-mail ("Contacts").
var ZorbelContacts = (function () {
  'use strict';
  var SOURCE = 'contacts';
  var PAGE = 50;
  var BUSY_DAYS = 14;
  var el = Zorbel.el;
  var make = Zorbel.make;
  var shownCount = PAGE;
  var selected = '';
  var selectedRecord = null;
  var searchTimer = null;

  function $(id) { return document.getElementById(id); }
  function message(text) { Zorbel.say($('contactMessage'), SOURCE, text); }

  function email(block) {
    if (!block) return '';
    return typeof block === 'string' ? block : (block.Pri || '');
  }
  function name(record) {
    return [record.FirstName, record.LastName].filter(function (p) { return p; }).join(' ');
  }
  // "First Last <address>", or the address alone.
  function line(record) {
    var who = name(record);
    var address = email(record.Email);
    return who ? who + (address ? ' <' + address + '>' : '') : address;
  }

  // The search as the page's fields set it.
  function search() {
    var filters = el('Filters', el('GroupID', $('contactGroup').value), el('NameFilter', $('contactSearch').value.trim()),
                     el('SortBy', $('contactSort').value), el('Paging', '0-' + (shownCount - 1)));
    return Zorbel.post(Zorbel.route('SearchContacts'), filters, el('JSON', 'True')).then(function (answer) {
      var found = answer.ok ? answer.json() : null;
      if (!found) { message('Could not search the contacts: ' + Zorbel.refusal(answer)); return; }
      showList((found.Contacts || []).map(function (item) { return item.Contact; }), parseInt(found.Total, 10) || 0);
    });
  }
  // searchSoon(): one search for the changes of a moment; kept once it is shown.
  var searchWaiting = [];
  function searchSoon() {
    if (searchTimer) clearTimeout(searchTimer);
    searchTimer = setTimeout(function () {
      searchTimer = null;
      var waiting = searchWaiting.splice(0);
      search().then(function () { waiting.forEach(function (done) { done(); }); });
    }, Zorbel.ms('SearchPause'));
    return new Promise(function (done) { searchWaiting.push(done); });
  }

  function showList(contacts, total) {
    var list = $('contactList');
    Zorbel.clear(list);
    contacts.forEach(function (record) {
      var row = make('button', { type: 'button', id: Zorbel.controlId('contact', record.ContactID),
                                 className: record.ContactID === selected ? 'item chosen' : 'item',
                                 onclick: function () { select(record.ContactID); } },
                     line(record) || '(no address)',
                     make('span', { className: 'detail' }, ZorbelStatus.contactWords(record.Status)));
      list.appendChild(make('li', {}, row));
    });
    $('contactCount').textContent = total === 0 ? 'No contacts found.' :
      total === 1 ? 'One contact.' : contacts.length < total ? contacts.length + ' of ' + total + ' contacts.' :
      total + ' contacts.';
    $('contactMore').hidden = contacts.length >= total;
    Zorbel.tell(SOURCE, 'list', contacts.map(line).join(' | '));
  }

  // The groups in the group filter, kept when they change.
  function showGroups(groups) {
    var select = $('contactGroup');
    var chosen = select.value;
    while (select.options.length > 2) select.remove(2);
    Object.keys(groups).forEach(function (id) {
      select.appendChild(make('option', { value: id, textContent: groups[id].Name }));
    });
    select.value = chosen;
    if (select.value !== chosen) { select.value = ''; return search(); }
  }

  // One contact: its record and its sharing status.
  function select(id) {
    selected = id;
    if (busyOf !== 'me') hideBusy();
    message('');
    Array.prototype.forEach.call($('contactList').querySelectorAll('.item'), function (row) {
      row.classList.toggle('chosen', row.id === Zorbel.controlId('contact', id));
    });
    return refreshSelected();
  }
  function refreshSelected() {
    var id = selected;
    if (!id) { $('contactDetail').hidden = true; return Promise.resolve(); }
    return Promise.all([Zorbel.request('GET', Zorbel.route('Contacts', id)),
                        Zorbel.post(Zorbel.route('BuddyStatus'), el('ContactID', id))]).then(function (answers) {
      if (id !== selected) return;
      if (!answers[0].ok) {
        $('contactDetail').hidden = true;
        message('That contact is gone.');
        return;
      }
      showDetail(answers[0].doc().querySelector('Contact'), answers[1].ok ? answers[1].doc().querySelector('StatusEntry') : null);
    });
  }
  function text(node, selector) {
    var found = node ? node.querySelector(selector) : null;
    return found ? found.textContent : '';
  }
  function showDetail(contact, status) {
    var record = {
      FirstName: text(contact, ':scope > FirstName'), LastName: text(contact, ':scope > LastName'),
      Email: { Pri: text(contact, ':scope > Email > Pri'),
               Alts: Array.prototype.map.call(contact.querySelectorAll(':scope > Email > Alts > *'), function (a) {
                 return a.textContent;
               }) },
      ContactID: text(contact, ':scope > ContactID'), SrcID: text(contact, ':scope > SrcID'),
      Status: text(contact, ':scope > Status')
    };
    selectedRecord = record;
    var opening = $('contactDetail').hidden;
    $('contactDetail').hidden = false;
    if (opening) $('contactDetail').scrollIntoView({ block: 'nearest' });
    $('contactName').textContent = name(record) || record.Email.Pri;
    var addresses = $('contactAddresses');
    Zorbel.clear(addresses);
    addresses.appendChild(make('li', {}, record.Email.Pri + ' (primary)'));
    record.Email.Alts.forEach(function (alt, i) {
      addresses.appendChild(make('li', {}, alt + ' ',
        make('button', { type: 'button', id: 'primary-' + i, className: 'small',
                         onclick: function () { makePrimary(this, alt); } }, 'Make primary')));
    });
    var words = [ZorbelStatus.contactWords(record.Status)];
    if (status) {
      var groups = Array.prototype.map.call(status.querySelectorAll('Groups > *'), function (g) { return g.textContent; });
      if (groups.length) words.push('in ' + groups.join(', '));
      if (text(status, 'RecvRequest') === 'True') words.push('a request of theirs waits for your answer');
    }
    $('contactStatus').textContent = words.join('; ');
    Zorbel.tell(SOURCE, 'contact', record.ContactID + ' ' + line(record) + ': ' + words.join('; '));
    var sharing = status ? text(status, 'LocalAccess') === 'FreeBusy' : ZorbelStatus.sharedWithContact(record.Status);
    $('contactShare').textContent = sharing ? 'Stop sharing my free/busy' : 'Share my free/busy';
    $('contactShare').dataset.level = sharing ? 'None' : 'FreeBusy';
  }

  function makePrimary(button, address) {
    Zorbel.act(button, $('contactMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('SetPrimaryEmail'),
                         el('SetPrimaryEmail', el('ContactID', selected), el('Email', address)));
    }, { what: 'make ' + address + ' the primary address', done: address + ' is the primary address now.',
         refused: { 500: 'it is not one of the contact\'s addresses.' }, then: refreshSelected });
  }

  // Whose busy times the panel shows: a contact's id, 'me', or ''.
  var busyOf = '';
  function hideBusy() { busyOf = ''; ZorbelBusy.hide(); }
  // The busy times over the coming days of the contact, as far as it shares
  // them, or the user's own (id 'me').
  function busyTimes(id, button) {
    var from = new Date();
    from.setHours(0, 0, 0, 0);
    var to = new Date(from.getFullYear(), from.getMonth(), from.getDate() + BUSY_DAYS);
    var mine = id === 'me';
    var query = el('CalendarEventQuery', el('FromDate', Math.floor(from.getTime() / 1000)),
                   el('ToDate', Math.floor(to.getTime() / 1000)), el('Contacts', mine ? null : el('ContactID', id)),
                   el('ShowMyCalendar', mine ? 'True' : 'False'));
    Zorbel.act(button, $('contactMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('CalendarEvents'), query, el('JSON', 'True'));
    }, { what: 'read the busy times', done: '', then: function (answer) {
      var events = null;
      // The answer is the one member "Events", without braces around it.
      try { events = JSON.parse('{' + answer.text + '}').Events || []; } catch (e) { events = null; }
      if (mine || id === selected) showBusy(id, events, from);
    } });
  }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function clock(date) { return pad(date.getHours()) + ':' + pad(date.getMinutes()); }
  function showBusy(id, events, from) {
    busyOf = id;
    var mine = id === 'me';
    var who = mine ? 'You' : name(selectedRecord || {}) || 'This contact';
    var title = mine ? 'Your busy times' : (name(selectedRecord || {}) || email((selectedRecord || {}).Email)) + '\'s busy times';
    if (events === null) { ZorbelBusy.show(title, 'The busy times could not be read.', null); return; }
    var real = events.map(function (item) { return item.Event; })
      .filter(function (e) { return e.EventID || parseInt(e.DtStart, 10); });
    if (!mine && real.length < events.length && real.length === 0) {
      ZorbelBusy.show(title, who + ' does not share free/busy time with you yet.', null);
      return;
    }
    real.sort(function (a, b) { return parseInt(a.DtStart, 10) - parseInt(b.DtStart, 10); });
    var lines = real.map(function (event) {
      var start = new Date(parseInt(event.DtStart, 10) * 1000);
      var end = new Date(parseInt(event.DtEnd, 10) * 1000);
      return start.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' }) + ' ' +
        clock(start) + '-' + clock(end) + ' ' + (ZorbelBusy.kinds[event.BusyStatus] || 'busy');
    });
    var heading = real.length ? who + (mine ? ' are' : ' is') + ' busy (next ' + BUSY_DAYS + ' days):' :
      who + (mine ? ' have' : ' has') + ' nothing in the calendar for the next ' + BUSY_DAYS + ' days.';
    var note = real.length ? who + (mine ? ' are' : ' is') + ' busy at the shaded times.' : heading;
    ZorbelBusy.show(title, note, real, from, BUSY_DAYS, lines);
    Zorbel.log(SOURCE, 'busy times: ' + heading + ' ' + lines.join('; '), 'DEBUG');
  }

  function setShare() {
    var level = $('contactShare').dataset.level || 'FreeBusy';
    Zorbel.act($('contactShare'), $('contactMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('ZorbelStatus', selected, 'StatusEntry', 'LocalAccess'), el('LocalAccess', level));
    }, { what: 'change the sharing', done: level === 'None' ? 'You stopped sharing your free/busy time.' :
         'You share your free/busy time now.', refused: { 500: 'the contact is not known.' }, then: refreshSelected });
  }

  function discover() {
    Zorbel.act($('contactDiscover'), $('contactMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('Contacts', selected, 'Discover'));
    }, { what: 'ask the service', done: 'Zorbel asks the service whether this contact uses Zorbel.' });
  }

  function openInMailClient() {
    var record = selectedRecord;
    var contact = el('Contact', el('FirstName', record.FirstName), el('LastName', record.LastName),
                     el('Email', el('Pri', record.Email.Pri), el('Alts', record.Email.Alts.map(function (a) {
                       return el('Alt', a);
                     }))), el('ContactID', record.ContactID), record.SrcID ? el('SrcID', record.SrcID) : null,
                     el('Status', record.Status));
    Zorbel.act($('contactOpen'), $('contactMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('InitContact'), el('Contacts', contact));
    }, { doing: 'Opening it in the mail client (it may take a while to start)...', what: 'open it in the mail client',
         done: 'The contact is open in the mail client.' });
  }

  function ungroup() {
    Zorbel.act($('contactUngroup'), $('contactMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('Groups', 'ALL', 'DelGroupMember'),
                         el('GroupMember', el('GroupID', '-1'), el('ContactID', selected)));
    }, { what: 'take it out of the groups', done: 'The contact is in no group now.', then: refreshSelected });
  }

  function add(event) {
    event.preventDefault();
    var address = $('newEmail').value.trim();
    if (!address) { Zorbel.say($('addContactMessage'), SOURCE, 'Write the contact\'s e-mail address.'); return; }
    var alts = $('newAlts').value.split(',').map(function (a) { return a.trim(); }).filter(function (a) { return a; });
    var contact = el('Contact', el('FirstName', $('newFirst').value.trim()), el('LastName', $('newLast').value.trim()),
                     el('Email', el('Pri', address), el('Alts', alts.map(function (a) { return el('Alt', a); }))),
                     el('Status', ''));
    Zorbel.act($('addContactButton'), $('addContactMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('Contacts'), el('Contacts', contact));
    }, { what: 'add ' + address, done: 'Added ' + address.toLowerCase() + '.', then: function (answer) {
      ['newEmail', 'newFirst', 'newLast', 'newAlts'].forEach(function (id) { $(id).value = ''; });
      // Folded again, the form leaves the list and the added contact in sight.
      $('addContactBox').open = false;
      var id = answer.find('Contacts > Contact > ContactID');
      return search().then(function () { if (id) return select(id); });
    } });
  }

  $('contactSearch').addEventListener('input', function () { shownCount = PAGE; searchSoon(); });
  $('contactGroup').addEventListener('change', function () { shownCount = PAGE; search(); });
  $('contactSort').addEventListener('change', search);
  $('contactMore').addEventListener('click', function () { shownCount += PAGE; search(); });
  $('contactBusy').addEventListener('click', function () { busyTimes(selected, $('contactBusy')); });
  $('myBusy').addEventListener('click', function () { busyTimes('me', $('myBusy')); });
  $('busyClose').addEventListener('click', function () { busyOf = ''; });
  $('contactShare').addEventListener('click', setShare);
  $('contactAsk').addEventListener('click', function () { ZorbelRequests.askFor(selected, selectedRecord); });
  $('contactDiscover').addEventListener('click', discover);
  $('contactOpen').addEventListener('click', openInMailClient);
  $('contactUngroup').addEventListener('click', ungroup);
  $('addContact').addEventListener('submit', add);
  Zorbel.openInSight($('addContactBox'), $('addContactButton'));
  $('contactClose').addEventListener('click', function () {
    selected = '';
    if (busyOf !== 'me') hideBusy();
    $('contactDetail').hidden = true;
    search();
  });
  ZorbelPoll.watch('Contacts', function (records, changed) {
    return Promise.all([searchSoon(), selected && changed.indexOf(selected) >= 0 ? refreshSelected() : null]);
  });
  ZorbelPoll.watch('Groups', showGroups);
  ZorbelNav.onOpen('contacts', search);

  return { line: line, name: name, email: email, select: select };
})();
