// The meetings view: proposing a meeting to contacts and others by e-mail
// with times to choose from ("Spaces"), the proposals the program lists
// ("GetSpaces", looked at again when the poll sees them change), one read in
// full ("Spaces/<guid>"), a time of one booked through the mail client
// ("InitMeeting"), answered on the service's page of the proposal (the
// participant's address there), and deleted ("Spaces/<guid>", DELETE).
var ZorbelMeetings = (function () {
  'use strict';
  var SOURCE = 'meetings';
  var el = Zorbel.el;
  var make = Zorbel.make;
  var timeRows = 0;
  var me = { email: '', name: '' };

  function $(id) { return document.getElementById(id); }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function clock(date) { return pad(date.getHours()) + ':' + pad(date.getMinutes()); }
  function day(date) { return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate()); }
  function when(seconds) {
    var date = new Date(seconds * 1000);
    return date.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' }) + ' ' + clock(date);
  }

  // ---- proposing

  function people() {
    var box = $('meetPeopleList');
    var chosen = {};
    Array.prototype.forEach.call(box.querySelectorAll('input:checked'), function (input) { chosen[input.value] = true; });
    Zorbel.clear(box);
    var contacts = ZorbelPoll.items('Contacts');
    var ids = Object.keys(contacts).filter(function (id) { return ZorbelContacts.email(contacts[id].Email); });
    if (!ids.length) box.appendChild(make('p', { className: 'detail' }, 'No contacts yet: add them by e-mail below.'));
    ids.forEach(function (id) {
      var inputId = Zorbel.controlId('meetWith', id);
      box.appendChild(make('p', { className: 'check' },
        make('input', { type: 'checkbox', id: inputId, value: id, checked: !!chosen[id] }),
        make('label', { htmlFor: inputId }, ZorbelContacts.line(contacts[id]))));
    });
  }

  function addTimeRow() {
    var n = timeRows++;
    var start = new Date(Date.now() + 86400000);
    start.setHours(10, 0, 0, 0);
    $('meetTimes').appendChild(make('p', { className: 'row' },
      make('input', { id: 'meetDay-' + n, className: 'day', value: day(start), 'aria-label': 'Day', placeholder: 'YYYY-MM-DD' }),
      make('input', { id: 'meetStart-' + n, className: 'clock', value: n ? '' : '10:00', 'aria-label': 'Start',
                      placeholder: 'HH:MM' })));
  }

  // The proposed times as [start, end] in seconds, or a text saying what is wrong.
  function times(minutes) {
    var slots = [];
    for (var n = 0; n < timeRows; ++n) {
      var dayText = $('meetDay-' + n).value.trim();
      var startText = $('meetStart-' + n).value.trim();
      if (!startText) continue;
      var d = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(dayText);
      var t = /^(\d{1,2}):(\d{2})$/.exec(startText);
      if (!d) return 'Write the day as year-month-day, for example ' + day(new Date()) + '.';
      if (!t || parseInt(t[1], 10) > 23 || parseInt(t[2], 10) > 59) return 'Write the start as hours:minutes, for example 14:30.';
      var start = new Date(parseInt(d[1], 10), parseInt(d[2], 10) - 1, parseInt(d[3], 10), parseInt(t[1], 10),
                           parseInt(t[2], 10));
      if (isNaN(start.getTime()) || start.getDate() !== parseInt(d[3], 10)) return 'There is no day ' + dayText + '.';
      var seconds = Math.floor(start.getTime() / 1000);
      slots.push([seconds, seconds + minutes * 60]);
    }
    return slots.length ? slots : 'Give at least one time to choose from.';
  }

  function participant(type, fullName, email) {
    return el('Participant', el('Type', type), el('FullName', fullName), el('Email', email), el('ZorbelId', ''),
              el('SpaceURL', ''), el('TimeZone', Intl.DateTimeFormat().resolvedOptions().timeZone || ''),
              el('Resp', el('Status', 'NotResponded'), el('Timestamp', ''), el('ResponseTimes'), el('Comments')),
              el('ConflictTimes'));
  }

  function propose(event) {
    event.preventDefault();
    var line = $('proposeMessage');
    var summary = $('meetSummary').value.trim();
    var minutes = parseInt($('meetLength').value, 10);
    if (!summary) { Zorbel.say(line, SOURCE, 'Say what the meeting is about.'); return; }
    if (!(minutes > 0 && minutes <= 24 * 60)) { Zorbel.say(line, SOURCE, 'Give the length in minutes, for example 30.'); return; }
    var slots = times(minutes);
    if (typeof slots === 'string') { Zorbel.say(line, SOURCE, slots); return; }
    var contacts = ZorbelPoll.items('Contacts');
    var guests = Array.prototype.map.call($('meetPeople').querySelectorAll('input:checked'), function (input) {
      var contact = contacts[input.value] || {};
      return { name: ZorbelContacts.name(contact), email: ZorbelContacts.email(contact.Email) };
    });
    var others = $('meetOthers').value.split(',').map(function (a) { return a.trim(); }).filter(function (a) { return a; });
    var bad = others.filter(function (a) { return !/^[^@\s]+@[^@\s]+$/.test(a); });
    if (bad.length) { Zorbel.say(line, SOURCE, bad[0] + ' is not an e-mail address.'); return; }
    others.forEach(function (a) { guests.push({ name: '', email: a }); });
    if (!guests.length) { Zorbel.say(line, SOURCE, 'Choose whom to meet.'); return; }
    var space = el('Space', el('Guid', ''), el('SpaceID', ''), el('Summary', summary), el('Location', $('meetLocation').value.trim()),
      el('MeetingLength', String(minutes)), el('Status', 'Created'), el('StatusUpdateTime', ''),
      el('Participants', participant('Host', me.name, me.email),
         guests.map(function (g) { return participant('Attendee', g.name, g.email); })),
      el('OriginalSpaceTimes', slots.map(function (s) { return el('Timeslot', el('Start', s[0]), el('End', s[1])); })));
    Zorbel.act($('meetSend'), line, SOURCE, function () {
      return Zorbel.post(Zorbel.route('Spaces'), space);
    }, { doing: 'Proposing (the service is told)...', what: 'propose the meeting',
         done: 'You proposed "' + summary + '" to ' + guests.map(function (g) { return g.name || g.email; }).join(', ') + '.',
         then: function (answer) {
           if (answer.find('Created') !== 'True')
             Zorbel.notice(line, SOURCE, 'The proposal is kept; the service has not taken it yet and Zorbel tries again.');
           ['meetSummary', 'meetLocation', 'meetOthers'].forEach(function (id) { $(id).value = ''; });
           Array.prototype.forEach.call($('meetPeople').querySelectorAll('input:checked'), function (i) { i.checked = false; });
           $('proposeBox').open = false;
           return list();
         } });
  }

  // ---- the proposals

  function list() {
    var query = el('QuerySpaces', el('FromDate', '0'), el('ToDate', '0'), el('SortBy', $('spaceSort').value), el('Paging', ''));
    return Zorbel.post(Zorbel.route('GetSpaces'), query, el('JSON', 'True')).then(function (answer) {
      var found = answer.ok ? answer.json() : null;
      if (!found) { Zorbel.say($('meetingsMessage'), SOURCE, 'Could not read the proposals: ' + Zorbel.refusal(answer)); return; }
      show((found.Spaces || []).map(function (item) { return item.Space; }));
    });
  }

  function host(space) {
    return (space.Participants || []).map(function (p) { return p.Participant; })
      .filter(function (p) { return p.Type === 'Host' || p.Type === 'Organizer'; })[0];
  }
  function mine(space) {
    var h = host(space);
    return !h || !me.email || h.Email === me.email;
  }

  function show(spaces) {
    var box = $('spaceList');
    Zorbel.clear(box);
    if (!spaces.length) box.appendChild(make('li', { className: 'detail' }, 'No meeting proposals.'));
    var lines = [];
    spaces.forEach(function (space) { lines.push(showOne(box, space)); });
    Zorbel.tell(SOURCE, 'proposals', spaces.length + (lines.length ? ': ' + lines.join(' | ') : ''));
  }

  function showOne(box, space) {
    var guid = space.Guid;
    var h = host(space);
    var from = mine(space) ? 'you proposed' : 'proposed by ' + (h ? h.FullName || h.Email : 'someone');
    var item = make('li', { className: 'space' },
      make('strong', {}, space.Summary || '(no subject)'),
      make('span', { className: 'detail' }, from + '; ' + ZorbelStatus.spaceWords(space.Status) +
           (space.Location ? '; at ' + space.Location : '') + (space.MeetingLength ? '; ' + space.MeetingLength + ' min' : '')));
    var slots = (space.OriginalSpaceTimes || []).map(function (t) { return t.Timeslot; });
    var times = make('ul', { className: 'plain' });
    slots.forEach(function (slot, i) {
      times.appendChild(make('li', {}, when(parseInt(slot.Start, 10)) + '-' + clock(new Date(parseInt(slot.End, 10) * 1000)) + ' ',
        make('button', { type: 'button', className: 'small', id: Zorbel.controlId('spaceBook', guid) + '-' + i,
                         onclick: function () { book(this, space, slot); } }, 'Book this time')));
    });
    item.appendChild(times);
    var people = make('ul', { className: 'plain' });
    var words = [];
    (space.Participants || []).map(function (p) { return p.Participant; }).forEach(function (p) {
      if (p.Type === 'Host' || p.Type === 'Organizer') return;
      var resp = p.Resp || {};
      var said = (p.FullName || p.Email) + ' ' + ZorbelStatus.responseWords(resp.Status);
      var chose = (resp.ResponseTimes || []).map(function (t) { return when(parseInt(t.Timeslot.Start, 10)); });
      if (chose.length) said += ' (' + chose.join(', ') + ')';
      words.push(said);
      people.appendChild(make('li', {}, said));
    });
    item.appendChild(people);
    var own = (space.Participants || []).map(function (p) { return p.Participant; })
      // The address came from the proposer's program: only a web page is followed.
      .filter(function (p) { return me.email && p.Email === me.email && /^https?:\/\//i.test(p.SpaceURL || ''); })[0];
    var actions = make('p', { className: 'buttons' },
      make('button', { type: 'button', id: Zorbel.controlId('spaceOpen', guid), onclick: function () { open(guid, item); } },
           'Details'),
      !mine(space) && own ? make('a', { id: Zorbel.controlId('spaceAnswer', guid), href: own.SpaceURL, className: 'button' },
                                 'Answer on the service\'s page') : null,
      make('button', { type: 'button', id: Zorbel.controlId('spaceDelete', guid), onclick: function () {
        remove(this, guid, space.Summary);
      } }, 'Delete'));
    item.appendChild(actions);
    box.appendChild(item);
    return (space.Summary || '') + ': ' + from + ', ' + ZorbelStatus.spaceWords(space.Status) +
      (words.length ? '; ' + words.join('; ') : '');
  }

  // One proposal as the program keeps it: its addresses and conflicts too.
  function open(guid, item) {
    Zorbel.request('GET', Zorbel.route('Spaces', guid)).then(function (answer) {
      var old = item.querySelector('.more');
      if (old) item.removeChild(old);
      if (!answer.ok) { Zorbel.say($('meetingsMessage'), SOURCE, 'That proposal is gone.'); return; }
      var more = make('ul', { className: 'plain more' });
      var url = answer.find('Space > Participants > Participant > SpaceURL');
      more.appendChild(make('li', {}, answer.find('Space > SpaceID') ? 'The service knows it.' : 'Not at the service yet.'));
      if (url) more.appendChild(make('li', {}, 'Its page at the service: ' + url));
      Array.prototype.forEach.call(answer.doc().querySelectorAll('Space > Participants > Participant'), function (p) {
        var conflicts = p.querySelectorAll('ConflictTimes > Timeslot');
        var name = (p.querySelector('FullName') || {}).textContent || (p.querySelector('Email') || {}).textContent;
        if (conflicts.length) more.appendChild(make('li', {}, name + ' is busy at ' + conflicts.length + ' of the times.'));
      });
      item.appendChild(more);
      Zorbel.log(SOURCE, 'details: ' + more.textContent, 'DEBUG');
    });
  }

  // A time of the proposal as a meeting request in the mail client.
  function book(button, space, slot) {
    var recipients = (space.Participants || []).map(function (p) { return p.Participant; })
      .filter(function (p) { return p.Email && p.Email !== me.email; })
      .map(function (p) { return el('RecipientTag', el('Name', p.FullName), el('Email', p.Email)); });
    var meeting = el('Meeting', el('Recipients', recipients), el('Timeslot', el('Start', slot.Start), el('End', slot.End), el('Recur', '')),
                     el('Summary', space.Summary || ''), el('Location', space.Location || ''), el('EventID', space.Guid));
    Zorbel.act(button, $('meetingsMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('InitMeeting'), meeting);
    }, { doing: 'Opening a meeting request in the mail client (it may take a while to start)...',
         what: 'open the meeting request', done: 'The meeting request for ' + when(parseInt(slot.Start, 10)) +
         ' is open in the mail client.' });
  }

  function remove(button, guid, summary) {
    Zorbel.act(button, $('meetingsMessage'), SOURCE, function () {
      return Zorbel.request('DELETE', Zorbel.route('Spaces', guid));
    }, { what: 'delete the proposal', done: 'You deleted "' + (summary || guid) + '".',
         refused: { 500: 'it is gone already.' }, then: list });
  }

  $('propose').addEventListener('submit', propose);
  Zorbel.openInSight($('proposeBox'), $('meetSend'));
  $('meetAddTime').addEventListener('click', addTimeRow);
  $('spaceSort').addEventListener('change', list);
  addTimeRow();
  ZorbelPoll.watch('Contacts', people);
  ZorbelPoll.watch('Spaces', function () { if (ZorbelNav.shown() === 'meetings') return list(); });
  ZorbelNav.onOpen('meetings', list);
  ZorbelAccount.me().then(function (found) { me = found; });

  return { list: list };
})();
