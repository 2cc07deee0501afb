// The row of views: one section shown at a time, the last one chosen kept
// among the page's settings ("GetMappedValues", "SetMappedValues"), and the
// counts of what waits for the user on the buttons ("Events" for the
// requests not yet looked at, the unread history entries).
var ZorbelNav = (function () {
  'use strict';
  var KEY = 'ShownView';
  var VIEWS = ['contacts', 'requests', 'meetings', 'groups', 'history', 'account'];
  var openers = {};
  var current = '';

  function $(id) { return document.getElementById(id); }

  // onOpen(view, handler): handler() each time the view is shown.
  function onOpen(view, handler) { (openers[view] = openers[view] || []).push(handler); }

  function show(view, remember) {
    if (VIEWS.indexOf(view) < 0) view = 'contacts';
    current = view;
    // What the view left said goes with it.
    Zorbel.viewShown(view);
    VIEWS.forEach(function (name) {
      $(name).hidden = name !== view;
      $('view-' + name).classList.toggle('current', name === view);
      $('view-' + name).setAttribute('aria-pressed', name === view ? 'true' : 'false');
    });
    Zorbel.log('index', 'view: ' + view);
    (openers[view] || []).forEach(function (handler) { handler(); });
    if (remember) {
      Zorbel.post(Zorbel.route('SetMappedValues'),
                  Zorbel.el('Pairs', Zorbel.el('Pair', Zorbel.el('Key', KEY), Zorbel.el('Value', view))));
    }
  }
  function shown() { return current; }

  function countRequests() {
    return Zorbel.request('GET', Zorbel.route('Events')).then(function (answer) {
      var waiting = answer.ok ? parseInt(answer.find('Events > IncomingRequests'), 10) || 0 : 0;
      $('badge-requests').textContent = waiting ? String(waiting) : '';
      Zorbel.tell('index', 'waiting', waiting === 1 ? 'one request' : waiting + ' requests');
    });
  }
  function countHistory(entries) {
    var unread = Object.keys(entries).filter(function (id) { return entries[id].Acknowledge === '0'; }).length;
    $('badge-history').textContent = unread ? String(unread) : '';
    Zorbel.tell('index', 'unread', String(unread));
  }

  VIEWS.forEach(function (name) {
    $('view-' + name).addEventListener('click', function () { show(name, true); });
  });
  ZorbelPoll.watch('IncomingRequests', countRequests);
  ZorbelPoll.watch('History', countHistory);

  // The view shown last time, else the contacts.
  Zorbel.post(Zorbel.route('GetMappedValues'), Zorbel.el('Keys', Zorbel.el('Key', KEY))).then(function (answer) {
    show(answer.ok ? answer.find('Pairs > Pair > Value') : '', false);
  });

  return { show: show, shown: shown, onOpen: onOpen, countRequests: countRequests };
})();
