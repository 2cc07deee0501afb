// The account view: who the user is ("Account", "Profile") and where the
// profile is changed ("SecuredPageUrl"), the options ("Options"), the
// window's width ("UICommand"), the version ("UpgradeInfo"), sending the
// logs ("UploadLogs", offered only when an upload server is set), logging
// off ("/Logoff"), signing off, which forgets the account on this computer
// ("Signoff"), and ending the program ("/Exit").
var ZorbelAccount = (function () {
  'use strict';
  var SOURCE = 'account';
  var el = Zorbel.el;
  var make = Zorbel.make;
  var mine = null;

  function $(id) { return document.getElementById(id); }
  function message(text) { Zorbel.say($('accountMessage'), SOURCE, text); }

  // The user's own name and address, read once.
  function me() {
    if (!mine) {
      mine = Zorbel.request('GET', Zorbel.route('Account')).then(function (answer) {
        var name = [answer.find('Account > FirstName'), answer.find('Account > LastName')].filter(function (p) { return p; });
        return { name: name.join(' '), email: answer.find('Account > Email > Pri') };
      });
    }
    return mine;
  }

  function row(list, term, value) {
    if (!value) return;
    list.appendChild(make('dt', {}, term));
    list.appendChild(make('dd', {}, value));
  }

  function show() {
    Promise.all([me(), Zorbel.request('GET', Zorbel.route('Profile'))]).then(function (found) {
      var profile = found[1];
      var list = $('accountInfo');
      Zorbel.clear(list);
      row(list, 'Name', found[0].name);
      row(list, 'E-mail', found[0].email);
      if (profile.ok) {
        row(list, 'Job title', profile.find('Profile > WORK > TITLE'));
        row(list, 'Organisation', profile.find('Profile > WORK > ORG > ORGNAME'));
        row(list, 'Work phone', profile.find('Profile > WORK > TEL > VOICE'));
        row(list, 'Home phone', profile.find('Profile > HOME > TEL > VOICE'));
      }
      Zorbel.tell(SOURCE, 'account', Array.prototype.map.call(list.children, function (n) { return n.textContent; }).join(' '));
    });
    Zorbel.request('GET', Zorbel.route('SecuredPageUrl')).then(function (answer) {
      var url = answer.ok ? answer.find('SecuredPageUrl') : '';
      $('profileAtService').hidden = !/^https?:\/\//i.test(url);
      if (url) $('profileAtService').href = url;
    });
    Zorbel.request('GET', Zorbel.route('Options')).then(function (answer) {
      $('runAtStartup').checked = answer.find('Options > General > RunAtStartup') === 'True';
    });
    Zorbel.request('GET', Zorbel.route('UpgradeInfo')).then(function (answer) {
      var version = answer.find('UpgradeInfo > CurrentVersionID');
      var offered = answer.find('UpgradeInfo > NewVersionID');
      $('version').textContent = version ? 'Zorbel ' + version + (offered ? '; version ' + offered + ' is offered.' : '.') : '';
      Zorbel.tell(SOURCE, 'version', $('version').textContent);
    });
    // The logs go nowhere without an upload server.
    ZorbelStatus.missingSettings().then(function (found) {
      var unset = found && found.settings.some(function (s) { return s.variable === 'ZORBEL_LOG_FTP_SERVER'; });
      $('sendLogs').hidden = !found || unset;
    });
  }

  function setOptions() {
    var on = $('runAtStartup').checked;
    Zorbel.act($('runAtStartup'), $('accountMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('Options'), el('Options', el('General', el('RunAtStartup', on ? 'True' : 'False'))));
    }, { what: 'change the option', done: on ? 'Zorbel starts when you log in.' : 'Zorbel does not start by itself.' });
  }

  // The window's layout, by the shell (both layouts keep the window sizable).
  function windowMode(mode) {
    return function () {
      var command = el('UICommand', el('Sizing', el('Sliding', ''), el('Size', el('Mode', mode), el('Window', ''))),
                       el('Sizable', ''), el('PopupWindow', el('Window', ''), el('Open', ''), el('Modal', ''),
                                                  el('Url', ''), el('WinHandle', '')), el('Action', ''));
      Zorbel.act(this, $('accountMessage'), SOURCE, function () {
        return Zorbel.post(Zorbel.route('UICommand'), command);
      }, { what: 'change the window', done: '' });
    };
  }

  function sendLogs() {
    Zorbel.act($('sendLogs'), $('accountMessage'), SOURCE, function () { return Zorbel.post('/UploadLogs'); },
               { what: 'send the logs', done: 'The logs are on their way.' });
  }

  function logOff() {
    Zorbel.act($('logOff'), $('accountMessage'), SOURCE, function () { return Zorbel.leave('/Logoff'); },
               { what: 'log off', done: 'Logged off.', then: function () { window.location.replace('signin.htm'); } });
  }

  function signOff() {
    Zorbel.act($('signOffSure'), $('accountMessage'), SOURCE, function () { return Zorbel.leave(Zorbel.route('Signoff')); },
               { what: 'sign off', done: 'Signed off: the account is removed from this computer.', then: function () {
                 window.location.replace('signin.htm');
               } });
  }

  function exit() {
    Zorbel.act($('exitZorbel'), $('accountMessage'), SOURCE, function () { return Zorbel.leave('/Exit'); },
               { doing: 'Ending Zorbel...', what: 'end Zorbel', done: 'Zorbel ends.' });
  }

  $('runAtStartup').addEventListener('change', setOptions);
  $('windowWide').addEventListener('click', windowMode('Expanded'));
  $('windowNarrow').addEventListener('click', windowMode('Normal'));
  $('sendLogs').addEventListener('click', sendLogs);
  $('logOff').addEventListener('click', logOff);
  $('exitZorbel').addEventListener('click', exit);
  $('signOff').addEventListener('click', function () { $('signOffConfirm').hidden = false; $('signOffSure').focus(); });
  $('signOffCancel').addEventListener('click', function () { $('signOffConfirm').hidden = true; Zorbel.notice($('accountMessage'), SOURCE, 'The account stays.'); });
  $('signOffSure').addEventListener('click', signOff);
  ZorbelNav.onOpen('account', show);
  // A sign-in may bring the profile's address at the service, and the state
  // the version: looked at again when the state changes.
  var lastState = '';
  ZorbelPoll.onState(function (state) {
    if (state === lastState) return;
    lastState = state;
    if (ZorbelNav.shown() === 'account') show();
  });

  return { me: me, message: message };
})();
