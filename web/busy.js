// A person's busy times as a week grid: the days across, the hours down,
// each busy or tentative time a shaded block, the time zone named, and a
// button to the other week of the two read. The same times are a list for
// screen readers, which skip the grid. The contacts view fills it for a
// contact and for the user ("busyPanel").
var ZorbelBusy = (function () {
  'use strict';
  var SOURCE = 'contacts';
  var WEEK = 7;
  var ROW_PX = 20;
  // Hours shown at the least; earlier and later ones when a block lies there.
  var FIRST_HOUR = 8;
  var LAST_HOUR = 18;
  var KINDS = { B: 'busy', T: 'tentative', F: 'free' };
  var make = Zorbel.make;
  var shown = null;

  function $(id) { return document.getElementById(id); }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function dayKey(date) { return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate()); }
  function clock(minutes) { return pad(Math.floor(minutes / 60)) + ':' + pad(minutes % 60); }
  function dayAfter(day, n) { return new Date(day.getFullYear(), day.getMonth(), day.getDate() + n); }
  function dayWords(day, dated) {
    return day.toLocaleDateString(undefined, dated ? { day: 'numeric', month: 'short' } : { weekday: 'short' });
  }

  // The time zone the grid's hours are in: its name, with its offset from
  // UTC on that day unless it is UTC itself.
  function zone(day) {
    var name = '';
    try { name = Intl.DateTimeFormat().resolvedOptions().timeZone || ''; } catch (e) { name = ''; }
    var minutes = -day.getTimezoneOffset();
    var offset = 'UTC' + (minutes < 0 ? '-' : '+') + pad(Math.floor(Math.abs(minutes) / 60)) + ':' + pad(Math.abs(minutes) % 60);
    if (!name) return offset;
    return /^(Etc\/)?(UTC|GMT|Universal|Zulu)$/.test(name) && minutes === 0 ? 'UTC' : name + ' (' + offset + ')';
  }

  // Each busy or tentative event cut at the days' ends: {day, from, to, kind}
  // with from and to in minutes after the day's midnight, as the clock shows.
  function pieces(events, first, days) {
    var out = [];
    events.forEach(function (event) {
      var kind = KINDS[event.BusyStatus] || 'busy';
      if (kind === 'free') return;
      var start = new Date(parseInt(event.DtStart, 10) * 1000);
      var end = new Date(parseInt(event.DtEnd, 10) * 1000);
      for (var i = 0; i < days; ++i) {
        var day = dayAfter(first, i);
        var next = dayAfter(first, i + 1);
        if (end <= day || start >= next) continue;
        var from = start > day ? start.getHours() * 60 + start.getMinutes() : 0;
        var to = end < next ? end.getHours() * 60 + end.getMinutes() : 24 * 60;
        if (to > from) out.push({ day: i, from: from, to: to, kind: kind });
      }
    });
    return out.sort(function (a, b) { return a.day - b.day || a.from - b.from; });
  }

  function block(piece, day, seen) {
    var id = 'busy-' + dayKey(day) + '-' + clock(piece.from).replace(':', '');
    seen[id] = (seen[id] || 0) + 1;
    if (seen[id] > 1) id += '-' + seen[id];
    var top = (piece.from - shown.first * 60) * ROW_PX / 60;
    var height = Math.max(2, (piece.to - piece.from) * ROW_PX / 60);
    return make('div', { id: id, className: 'block ' + piece.kind, 'data-place': '', 'data-day': dayKey(day),
                         'data-from': clock(piece.from), 'data-to': clock(piece.to),
                         title: clock(piece.from) + '-' + clock(piece.to) + ' ' + piece.kind,
                         style: 'top: ' + top + 'px; height: ' + height + 'px' });
  }

  // The grid of the week shown.
  function draw() {
    var grid = $('busyGrid');
    Zorbel.clear(grid);
    var first = dayAfter(shown.from, shown.week * WEEK);
    var days = Math.min(WEEK, shown.days - shown.week * WEEK);
    var hours = shown.last - shown.first;
    var today = dayKey(new Date());
    grid.style.gridTemplateColumns = '2.2em repeat(' + days + ', minmax(0, 1fr))';
    grid.appendChild(make('div', { className: 'corner' }));
    var i;
    for (i = 0; i < days; ++i) {
      var day = dayAfter(first, i);
      var weekend = day.getDay() === 0 || day.getDay() === 6;
      grid.appendChild(make('div', { id: 'busyDay-' + dayKey(day), 'data-place': '', 'data-day': dayKey(day),
                                     className: 'dayhead' + (dayKey(day) === today ? ' today' : '') +
                                       (weekend ? ' weekend' : '') },
                            make('span', {}, dayWords(day, false)), make('span', {}, String(day.getDate()))));
    }
    var labels = make('div', { className: 'hours', style: 'height: ' + hours * ROW_PX + 'px' });
    for (var hour = shown.first; hour < shown.last; ++hour)
      labels.appendChild(make('div', { id: 'busyHour-' + hour, 'data-place': '', className: 'hour',
                                       style: 'height: ' + ROW_PX + 'px' }, pad(hour)));
    grid.appendChild(labels);
    var seen = {};
    var told = [];
    for (i = 0; i < days; ++i) {
      var column = dayAfter(first, i);
      var cell = make('div', { className: 'daycol' + (column.getDay() === 0 || column.getDay() === 6 ? ' weekend' : ''),
                               'data-day': dayKey(column),
                               style: 'height: ' + hours * ROW_PX + 'px; background-size: 100% ' + ROW_PX + 'px' });
      shown.pieces.filter(function (piece) { return piece.day === shown.week * WEEK + i; }).forEach(function (piece) {
        cell.appendChild(block(piece, column, seen));
        told.push(dayKey(column) + ' ' + clock(piece.from) + '-' + clock(piece.to) + ' ' + piece.kind);
      });
      grid.appendChild(cell);
    }
    var last = dayAfter(first, days - 1);
    $('busyRange').textContent = dayWords(first, true) + ' \u2013 ' + dayWords(last, true);
    $('busyZone').textContent = 'Times in ' + zone(first) + '.';
    $('busyPrev').disabled = shown.week === 0;
    $('busyNext').disabled = (shown.week + 1) * WEEK >= shown.days;
    Zorbel.tell(SOURCE, 'busy grid', shown.title + ', ' + $('busyRange').textContent + ', hours ' + pad(shown.first) +
                '-' + pad(shown.last) + ', ' + zone(first) + ': ' + (told.join(' | ') || 'nothing'), 'DEBUG');
  }

  // show(title, note, events, from, days, lines): the panel with the title,
  // the note, the grid of the first week of the days from "from" (a
  // midnight) and the list's lines; without events (null) the note alone.
  function show(title, note, events, from, days, lines) {
    $('busyTitle').textContent = title;
    $('busyNote').textContent = note;
    // It names the person: not above DEBUG.
    Zorbel.log(SOURCE, note, 'DEBUG');
    var drawn = events !== null;
    ['busyWeek', 'busyZone', 'busyGrid', 'busyLegend'].forEach(function (id) { $(id).hidden = !drawn; });
    var list = $('busyList');
    Zorbel.clear(list);
    (lines || []).forEach(function (line) { list.appendChild(make('li', {}, line)); });
    $('busyPanel').hidden = false;
    if (drawn) {
      var cut = pieces(events, from, days);
      var first = FIRST_HOUR;
      var last = LAST_HOUR;
      cut.forEach(function (piece) {
        first = Math.min(first, Math.floor(piece.from / 60));
        last = Math.max(last, Math.ceil(piece.to / 60));
      });
      $('busyTentative').hidden = !cut.some(function (piece) { return piece.kind === 'tentative'; });
      shown = { title: title, from: from, days: days, week: 0, pieces: cut, first: first, last: last };
      draw();
    } else {
      shown = null;
      Zorbel.clear($('busyGrid'));
    }
    $('busyPanel').scrollIntoView({ block: 'nearest' });
  }
  function hide() {
    $('busyPanel').hidden = true;
    shown = null;
  }
  function week(step) {
    return function () {
      if (!shown) return;
      shown.week = Math.max(0, Math.min(Math.ceil(shown.days / WEEK) - 1, shown.week + step));
      draw();
    };
  }

  $('busyPrev').addEventListener('click', week(-1));
  $('busyNext').addEventListener('click', week(1));
  $('busyClose').addEventListener('click', hide);

  return { show: show, hide: hide, kinds: KINDS };
})();
