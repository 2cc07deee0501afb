// The page's head: the account's state in words with what to do about it
// (the missing settings from "MissingSettings", asked again whenever the
// state changes), the buttons a waiting state needs (confirmation, the
// calendar's start, the upgrade's choice) and the progress of a load. Its
// lines in the program's log tell what the lists and the head show: counts,
// state and ids above DEBUG, the contacts' names and addresses at DEBUG.
var ZorbelState = (function () {
  'use strict';
  var SOURCE = 'index';
  var shown = null;
  var wexmar = '';
  var missing = null;
  var upgradeAsked = '';
  var progressTimer = null;
  // The way to the service ("ServiceState"), while a state waits for it.
  var way = null;
  // What the calendar's first load read, once it has ended.
  var readWords = '';

  function $(id) { return document.getElementById(id); }
  function message(text) { Zorbel.say($('topMessage'), SOURCE, text); }

  function settings() { return missing ? missing.settings : null; }

  function render() {
    var words = ZorbelStatus.stateWords(shown, settings(), wexmar, way);
    $('state').textContent = words ? '(' + words + ')' : '';
    $('notice').textContent = ZorbelStatus.hint(shown, settings(), missing ? missing.file : '', wexmar, way);
    $('confirmed').hidden = shown !== 'VALIDATING_REGISTRATION';
    $('startCalendar').hidden = !ZorbelStatus.calendarWaits(shown, wexmar);
    showUpgrade();
    showProgress();
    tell();
  }

  function onState(state, addin) {
    var changed = state !== shown;
    var ended = changed && ZorbelStatus.calendarLoaded(shown, state);
    shown = state;
    wexmar = addin;
    if (changed) {
      // What the head said of the last state is old news now.
      Zorbel.say($('topMessage'), SOURCE, '');
      ZorbelStatus.missingSettings().then(function (found) {
        missing = found;
        render();
      });
    }
    // What the state waits for can change while the state stays: asked
    // again on every poll.
    if (ZorbelStatus.waitsForService(state)) {
      ZorbelStatus.serviceState().then(function (found) {
        way = found;
        render();
      });
    } else {
      way = null;
    }
    if (ended) {
      ZorbelStatus.calendarRead().then(function (words) {
        readWords = words;
        if (words) Zorbel.tell(SOURCE, 'calendar', words, 'INFO');
        render();
      });
    }
    render();
  }

  // An offered upgrade: what it is, and the user's choice.
  function showUpgrade() {
    var offered = shown === 'UPGRADE_PROMPT' || shown === 'INSTALL_PROMPT';
    $('upgrade').hidden = !offered;
    if (!offered) { upgradeAsked = ''; return; }
    if (upgradeAsked === shown) return;
    upgradeAsked = shown;
    $('upgradeNow').textContent = shown === 'INSTALL_PROMPT' ? 'Install now' : 'Upgrade now';
    Zorbel.request('GET', Zorbel.route('UpgradeInfo')).then(function (answer) {
      if (!answer.ok) { $('upgradeText').textContent = 'A new version is offered.'; return; }
      var text = 'Version ' + (answer.find('NewVersionID') || '(new)') + ' is offered; you have ' +
        answer.find('CurrentVersionID') + '.';
      if (answer.find('CurrentWillExpire') === 'True') {
        var end = parseInt(answer.find('CurrentExpireDate'), 10);
        text += ' Yours stops working' + (end ? ' on ' + new Date(end * 1000).toLocaleDateString() : ' soon') + '.';
      }
      $('upgradeText').textContent = text;
    });
  }
  function choose(now) {
    return function () {
      Zorbel.act(this, $('topMessage'), SOURCE, function () {
        return Zorbel.post(Zorbel.route('UpgradeChoice'), Zorbel.el('NOW', now ? 'True' : 'False'));
      }, { what: 'pass on your choice', done: now ? 'Upgrading.' : 'Zorbel asks again later.' });
    };
  }

  // While the calendar loads or an upgrade downloads: how far it is, one
  // look at a time; an answer that comes once the state has moved on is
  // not shown.
  function progressRoute() {
    return shown === 'INITIALIZING_CALENDAR' ? 'Progress' : shown === 'DOWNLOAD_PROGRESS' ? 'DownloadProgress' : '';
  }
  function showProgress() {
    var route = progressRoute();
    if (!route) {
      // The end of the load stays said.
      $('progress').hidden = !readWords;
      $('progress').textContent = readWords;
      if (progressTimer) { clearTimeout(progressTimer); progressTimer = null; }
      return;
    }
    if (progressTimer) return;
    var look = function () {
      Zorbel.request('GET', Zorbel.route(route)).then(function (answer) {
        if (progressRoute() !== route) { progressTimer = null; showProgress(); return; }
        var done = parseInt(answer.find('Progress > Progress'), 10) || 0;
        var total = parseInt(answer.find('Progress > Total'), 10) || 0;
        var words = ZorbelStatus.progressWords(answer.find('Progress > Name'), done, total);
        $('progress').hidden = !answer.ok || !total;
        $('progress').textContent = words;
        // Counts and fixed words only.
        if (answer.ok && total) Zorbel.tell(SOURCE, 'progress', words, 'INFO');
        progressTimer = setTimeout(look, Zorbel.ms('ProgressPeriod'));
      });
    };
    // Marked at once: a render before the answer starts no second look.
    progressTimer = true;
    look();
  }

  // What the lists and the head hold, in the program's log: a line each
  // time it changes.
  var told = '';
  function tell() {
    var counts = ['Contacts', 'IncomingRequests', 'Spaces', 'History'].map(function (name) {
      return name + ' ' + Object.keys(ZorbelPoll.items(name)).length;
    }).join(', ');
    var contacts = ZorbelPoll.items('Contacts');
    var ids = Object.keys(contacts).sort();
    var status = function (id) { return ZorbelStatus.contactWords(contacts[id].Status); };
    var line = 'lists: ' + counts + '; state: ' + $('state').textContent + '; notice: ' + $('notice').textContent +
      '; contacts: ' + ids.map(function (id) { return id + ': ' + status(id); }).join(' | ');
    if (line !== told) {
      told = line;
      Zorbel.log(SOURCE, line);
    }
    Zorbel.tell(SOURCE, 'contacts', ids.map(function (id) {
      return id + ' ' + ZorbelContacts.line(contacts[id]) + ': ' + status(id);
    }).join(' | '));
  }

  $('confirmed').addEventListener('click', function () {
    Zorbel.act(this, $('topMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('CheckValidation'));
    }, { what: 'check the confirmation', done: 'Zorbel checks your confirmation with the service.' });
  });
  $('startCalendar').addEventListener('click', function () {
    var button = this;
    Zorbel.act(button, $('topMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('CalendarAppCommand'), Zorbel.el('Command', 'Start'));
    }, { what: 'start the calendar', done: 'Starting the calendar.',
         refused: { 500: 'the calendar is not waiting to be started.' },
         then: function () { button.hidden = true; } });
  });
  $('upgradeNow').addEventListener('click', choose(true));
  $('upgradeLater').addEventListener('click', choose(false));

  ZorbelPoll.onState(onState);
  ['Contacts', 'IncomingRequests', 'Spaces', 'History'].forEach(function (table) {
    ZorbelPoll.watch(table, tell);
  });

  return { message: message, tell: tell };
})();
